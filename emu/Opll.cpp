// YM2413 (OPLL) chip core: tables, instruments, register interface and sample generation.
// See Opll.h for the register, slot and fixed-point legend.
#include "Opll.h"

#include "krell_common.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const double PI = 3.14159265358979323846;

const opll_uint NATIVE_RATE_MARK = 49716; // rate at which steps are used unscaled
const double DB_STEP = 0.1875; // level step, dB
const double EG_STEP = 0.375; // envelope step, dB
const opll_uint DB_MUTE = 256; // level index of silence
const opll_uint SINE_SIZE = 512;
const opll_uint PHASE_MASK = 0x3FFFF; // 18-bit phase
const int PHASE_BITS = 18;
const opll_uint PHASE_SHIFT = 9; // phase >> 9 = sine index
const opll_uint EG_SHIFT = 15; // envelope counter >> 15 = 7-bit envelope
const opll_uint EG_END = 0x400000; // envelope counter at the end of the range
const opll_uint EG_MAX = 127; // quietest 7-bit envelope
const opll_uint LFO_MASK = 0xFFFF;
const opll_uint LFO_SHIFT = 8;
const opll_uint NOISE_FEEDBACK = 0x8003020;
const int NOISE_STEPS_AT_ONCE = 5; // the lowest feedback bit: steps the feedback cannot yet reach

// What five noise steps XOR into the register (before its shift by five), by its low five bits:
// each set bit j is a step that applied the feedback j places up.
struct noise_steps_table {
    opll_uint feedback[32];
    constexpr noise_steps_table()
        : feedback()
    {
        for (int low = 0; low < 32; low++)
            for (int j = 0; j < NOISE_STEPS_AT_ONCE; j++)
                if (low >> j & 1)
                    feedback[low] ^= NOISE_FEEDBACK << j;
    }
    constexpr opll_uint operator[](opll_uint low) const { return feedback[low]; }
};
constexpr noise_steps_table noise_feedback_of_steps;
const double PM_DEPTH = 13.75; // cents
const double PM_SPEED = 6.4; // Hz
const double AM_SPEED = 3.6413; // Hz
const double AM_DEPTH_STEPS = 13; // 4.875 dB / 2 / 0.1875 dB
const double LFO_WIDTH = 65536;

const int SLOT_BD1 = 12, SLOT_BD2 = 13, SLOT_HH = 14, SLOT_SD = 15, SLOT_TOM = 16, SLOT_CYM = 17;
const uint8_t RHYTHM_MODE = 0x20;

// Frequency multiple x 2 for MULT 0..15.
const opll_uint ML_TABLE[16] = { 1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30 };

// Key-scale base in 0.5 dB units for F-number >> 5.
const double KL_TABLE[16]
    = { 0, 18, 24, 27.75, 30, 32.25, 33.75, 35.25, 36, 37.5, 38.25, 39, 39.75, 40.5, 41.25, 42 };

const __OPLL_PATCH null_patch = {};

// ---- Tables ----

// Triangle of period 2 pi: 0 at 0, 1 at pi / 2, -1 at 3 pi / 2.
double saw(double x)
{
    if (x <= PI / 2)
        return x * 2 / PI;
    if (x <= PI * 3 / 2)
        return 2.0 - x * 2 / PI;
    return x * 2 / PI - 4.0;
}

// Linear amplitude 0..1 as a level index (255 = silence).
opll_uint lin2db(double d)
{
    if (d == 0)
        return DB_MUTE - 1;
    opll_int db = -opll_int(20.0 * std::log10(d) / DB_STEP);
    return opll_uint(std::min<opll_int>(db, DB_MUTE - 1));
}

// Vibrato: pitch factor x 256 over one LFO cycle, +-13.75 cents.
void make_pm_table(OPLL_tables& t)
{
    for (int i = 0; i < 256; i++)
        t.pmtable[i] = opll_uint(opll_int(256 * std::pow(2.0, PM_DEPTH * saw(2.0 * PI * i / 256) / 1200)));
}

// Tremolo: attenuation in level steps over one LFO cycle, 0..26 (4.875 dB).
void make_am_table(OPLL_tables& t)
{
    for (int i = 0; i < 256; i++)
        t.amtable[i] = opll_uint(opll_int(AM_DEPTH_STEPS * (saw(2.0 * PI * i / 256) + 1.0)));
}

// Level index to signed amplitude: 0..511 positive, 512..1023 the same negated; 256 and up silent.
void make_db2lin_table(OPLL_tables& t)
{
    for (int i = 0; i < 512; i++) {
        int16_t v = int16_t(opll_int(255 * std::pow(10.0, -double(i) * DB_STEP / 20)));
        if (opll_uint(i) >= DB_MUTE)
            v = 0;
        t.DB2LIN_TABLE[i] = v;
        t.DB2LIN_TABLE[512 + i] = int16_t(-v);
    }
}

// Attack curve: the envelope value for an attack counter, exponential towards 0.
void make_ar_adjust_table(OPLL_tables& t)
{
    t.AR_ADJUST_TABLE[0] = uint16_t(EG_MAX);
    for (int i = 1; i < 128; i++)
        t.AR_ADJUST_TABLE[i] = uint16_t(opll_uint(127.0 - 127.0 * std::log(double(i)) / std::log(127.0)));
}

// Total level plus key-scale attenuation, in envelope steps: [fnum >> 5][block][tl][ksl].
void make_tll_table(OPLL_tables& t)
{
    for (int f = 0; f < 16; f++)
        for (int block = 0; block < 8; block++)
            for (int tl = 0; tl < 64; tl++)
                for (int ksl = 0; ksl < 4; ksl++) {
                    opll_uint base = opll_uint(2 * tl);
                    if (ksl == 0) {
                        t.tllTable[f][block][tl][ksl] = base;
                        continue;
                    }
                    opll_int k = opll_int(KL_TABLE[f] - 6.0 * (7 - block));
                    if (k > 0)
                        t.tllTable[f][block][tl][ksl] = base + opll_uint((k >> (3 - ksl)) / EG_STEP);
                    else
                        t.tllTable[f][block][tl][ksl] = base;
                }
}

// Key-scale rate: [fnum >> 8][block][ksr].
void make_rks_table(OPLL_tables& t)
{
    for (int f8 = 0; f8 < 2; f8++)
        for (int block = 0; block < 8; block++) {
            t.rksTable[f8][block][0] = opll_uint(block >> 1);
            t.rksTable[f8][block][1] = opll_uint((block << 1) + f8);
        }
}

// Sine as level indices; the second half adds 512 (negative). The half sine is silent there.
void make_sin_tables(OPLL_tables& t)
{
    for (opll_uint i = 0; i < SINE_SIZE / 4; i++)
        t.fullsintable[i] = uint16_t(lin2db(std::sin(2.0 * PI * double(i) / double(SINE_SIZE))));
    for (opll_uint i = 0; i < SINE_SIZE / 4; i++)
        t.fullsintable[SINE_SIZE / 2 - 1 - i] = t.fullsintable[i];
    for (opll_uint i = 0; i < SINE_SIZE / 2; i++)
        t.fullsintable[SINE_SIZE / 2 + i] = uint16_t(2 * DB_MUTE + t.fullsintable[i]);
    for (opll_uint i = 0; i < SINE_SIZE / 2; i++)
        t.halfsintable[i] = t.fullsintable[i];
    for (opll_uint i = SINE_SIZE / 2; i < SINE_SIZE; i++)
        t.halfsintable[i] = t.fullsintable[0];
    for (opll_uint k = 0; k < OPLL_MODULATOR_WAVE_SPAN; k++) {
        const opll_uint index = (k - OPLL_MODULATOR_WAVE_CENTRE) & (SINE_SIZE - 1);
        t.modulator_wave[k] = t.fullsintable[index];
        t.modulator_wave[OPLL_MODULATOR_WAVE_SPAN + k] = t.halfsintable[index];
    }
}

void make_default_patches(OPLL_tables& t)
{
    for (int n = 0; n < OPLL_INSTRUMENT_COUNT; n++)
        OPLL_dump2patch(OPLL_default_inst[n], &t.default_patch[2 * n]);
}

OPLL_tables* build_tables()
{
    static OPLL_tables t;
    make_pm_table(t);
    make_am_table(t);
    make_db2lin_table(t);
    make_ar_adjust_table(t);
    make_tll_table(t);
    make_rks_table(t);
    make_sin_tables(t);
    make_default_patches(t);
    return &t;
}

const OPLL_tables* shared_tables()
{
    static const OPLL_tables* const tables = build_tables(); // thread-safe one-time initialisation
    return tables;
}

// A native-rate step scaled to the chip's sample rate.
opll_uint rate_adjust(double x, opll_uint clk, opll_uint rate)
{
    if (rate == NATIVE_RATE_MARK)
        return opll_uint(x);
    return opll_uint(x * double(clk) / 72 / double(rate) + 0.5);
}

// Phase steps [fnum][block][mult], envelope rates [rate][rks] and the LFO steps.
void make_rate_tables(OPLL_rate_tables& r, opll_uint clk, opll_uint rate)
{
    for (opll_uint fnum = 0; fnum < 512; fnum++)
        for (opll_uint block = 0; block < 8; block++)
            for (opll_uint mult = 0; mult < 16; mult++)
                r.dphaseTable[fnum][block][mult]
                    = rate_adjust(double(((fnum * ML_TABLE[mult]) << block) >> 2), clk, rate);

    for (opll_uint ar = 0; ar < 16; ar++)
        for (opll_uint rks = 0; rks < 16; rks++) {
            opll_uint rm = std::min<opll_uint>(ar + (rks >> 2), 15);
            opll_uint rl = rks & 3;
            if (ar == 0 || ar == 15)
                r.dphaseARTable[ar][rks] = 0;
            else
                r.dphaseARTable[ar][rks] = rate_adjust(double((3 * (rl + 4)) << (rm + 1)), clk, rate);
        }

    for (opll_uint dr = 0; dr < 16; dr++)
        for (opll_uint rks = 0; rks < 16; rks++) {
            opll_uint rm = std::min<opll_uint>(dr + (rks >> 2), 15);
            opll_uint rl = rks & 3;
            if (dr == 0)
                r.dphaseDRTable[dr][rks] = 0;
            else
                r.dphaseDRTable[dr][rks] = rate_adjust(double((rl + 4) << (rm - 1)), clk, rate);
        }

    opll_uint native = clk / 72;
    r.pm_dphase = rate_adjust(PM_SPEED * LFO_WIDTH / double(native), clk, rate);
    r.am_dphase = rate_adjust(AM_SPEED * LFO_WIDTH / double(native), clk, rate);
}

// ---- Slot derived values ----

void update_pg(const OPLL* o, __OPLL_SLOT* s)
{
    s->phase_step = o->rate_tables.dphaseTable[s->fnum][s->block][s->patch->mult];
}

void update_tll(const OPLL* o, __OPLL_SLOT* s)
{
    opll_uint t = s->is_carrier ? s->volume : s->patch->tl;
    s->total_level = o->tables->tllTable[s->fnum >> 5][s->block][t][s->patch->ksl];
}

void update_rks(const OPLL* o, __OPLL_SLOT* s)
{
    s->rate_ks = o->tables->rksTable[s->fnum >> 8][s->block][s->patch->ksr];
}

void update_wf(const OPLL* o, __OPLL_SLOT* s)
{
    s->wave_table = s->patch->wave ? o->tables->halfsintable : o->tables->fullsintable;
}

void update_eg(const OPLL* o, __OPLL_SLOT* s)
{
    const OPLL_rate_tables& r = o->rate_tables;
    const __OPLL_PATCH& p = *s->patch;
    switch (s->eg_state) {
    case OPLL_ATTACK:
        s->eg_step = r.dphaseARTable[p.ar][s->rate_ks];
        break;
    case OPLL_DECAY:
        s->eg_step = r.dphaseDRTable[p.dr][s->rate_ks];
        break;
    case OPLL_SUSTAIN:
        s->eg_step = r.dphaseDRTable[p.rr][s->rate_ks];
        break;
    case OPLL_RELEASE:
        if (s->sustain)
            s->eg_step = r.dphaseDRTable[5][s->rate_ks];
        else if (p.eg_type)
            s->eg_step = r.dphaseDRTable[p.rr][s->rate_ks];
        else
            s->eg_step = r.dphaseDRTable[7][s->rate_ks];
        break;
    default: // sustain-hold, finish
        s->eg_step = 0;
        break;
    }
}

// The envelope step last: it uses the key scale.
void update_all(const OPLL* o, __OPLL_SLOT* s)
{
    update_pg(o, s);
    update_tll(o, s);
    update_rks(o, s);
    update_wf(o, s);
    update_eg(o, s);
}

void slot_reset(__OPLL_SLOT* s, const OPLL_tables* t, opll_uint is_carrier)
{
    s->patch = &null_patch;
    s->is_carrier = is_carrier;
    s->feedback = 0;
    s->output[0] = s->output[1] = 0;
    s->wave_table = t->fullsintable;
    s->phase = s->phase_step = s->phase_out = 0;
    s->fnum = s->block = s->volume = 0;
    s->sustain = 0;
    s->total_level = 0;
    s->rate_ks = 0;
    s->eg_state = OPLL_FINISH;
    s->eg_counter = EG_END;
    s->eg_step = 0;
    s->eg_out = 0;
}

// ---- Key on / off ----

void slot_on(const OPLL* o, __OPLL_SLOT* s)
{
    s->eg_state = OPLL_ATTACK;
    s->eg_counter = 0;
    s->phase = 0;
    update_eg(o, s);
}

// Hi-hat and cymbal keep their phase.
void slot_on_keep_phase(const OPLL* o, __OPLL_SLOT* s)
{
    s->eg_state = OPLL_ATTACK;
    s->eg_counter = 0;
    update_eg(o, s);
}

void slot_off(const OPLL* o, __OPLL_SLOT* s)
{
    if (s->eg_state == OPLL_ATTACK) // same loudness, now on the release scale
        s->eg_counter = opll_uint(o->tables->AR_ADJUST_TABLE[s->eg_counter >> EG_SHIFT]) << EG_SHIFT;
    s->eg_state = OPLL_RELEASE;
    update_eg(o, s);
}

__OPLL_SLOT* mod(OPLL* o, int c)
{
    return &o->slots[2 * c];
}
__OPLL_SLOT* car(OPLL* o, int c)
{
    return &o->slots[2 * c + 1];
}

void key_on(OPLL* o, int c)
{
    if (!o->slot_on_flag[2 * c])
        slot_on(o, mod(o, c));
    if (!o->slot_on_flag[2 * c + 1])
        slot_on(o, car(o, c));
    o->key_status[c] = 1;
}

void key_off(OPLL* o, int c)
{
    if (o->slot_on_flag[2 * c + 1])
        slot_off(o, car(o, c));
    o->key_status[c] = 0;
}

void drum_on(OPLL* o, int slot, bool keep_phase)
{
    if (o->slot_on_flag[slot])
        return;
    if (keep_phase)
        slot_on_keep_phase(o, &o->slots[slot]);
    else
        slot_on(o, &o->slots[slot]);
}

void drum_off(OPLL* o, int slot)
{
    if (o->slot_on_flag[slot])
        slot_off(o, &o->slots[slot]);
}

// ---- Channel settings ----

void set_patch(OPLL* o, int c, opll_uint num)
{
    o->patch_number[c] = num;
    mod(o, c)->patch = &o->patches[2 * num];
    car(o, c)->patch = &o->patches[2 * num + 1];
}

void set_fnumber(OPLL* o, int c, opll_uint fnum)
{
    mod(o, c)->fnum = car(o, c)->fnum = fnum;
}

void set_block(OPLL* o, int c, opll_uint block)
{
    mod(o, c)->block = car(o, c)->block = block;
}

void set_sustain(OPLL* o, int c, opll_uint sustain)
{
    car(o, c)->sustain = sustain;
    if (mod(o, c)->is_carrier)
        mod(o, c)->sustain = sustain;
}

bool rhythm_mode(const OPLL* o)
{
    return (o->regs[0x0E] & RHYTHM_MODE) != 0;
}

// Switches channels 6..8 between their melodic instrument and the rhythm pseudo-instruments. A
// channel leaves rhythm mode only once its drum slots are no longer keyed.
void update_rhythm_mode(OPLL* o)
{
    bool on = rhythm_mode(o);

    if (o->patch_number[6] & 0x10) {
        if (!(o->slot_on_flag[SLOT_BD2] || on)) {
            o->slots[SLOT_BD1].eg_state = OPLL_FINISH;
            o->slots[SLOT_BD2].eg_state = OPLL_FINISH;
            set_patch(o, 6, o->regs[0x36] >> 4);
        }
    } else if (on) {
        o->patch_number[6] = 16;
        o->slots[SLOT_BD1].eg_state = OPLL_FINISH;
        o->slots[SLOT_BD2].eg_state = OPLL_FINISH;
        o->slots[SLOT_BD1].patch = &o->patches[32];
        o->slots[SLOT_BD2].patch = &o->patches[33];
    }

    if (o->patch_number[7] & 0x10) {
        if (!((o->slot_on_flag[SLOT_HH] && o->slot_on_flag[SLOT_SD]) || on)) {
            o->slots[SLOT_HH].is_carrier = 0;
            o->slots[SLOT_HH].eg_state = OPLL_FINISH;
            o->slots[SLOT_SD].eg_state = OPLL_FINISH;
            set_patch(o, 7, o->regs[0x37] >> 4);
        }
    } else if (on) {
        o->patch_number[7] = 17;
        o->slots[SLOT_HH].is_carrier = 1;
        o->slots[SLOT_HH].eg_state = OPLL_FINISH;
        o->slots[SLOT_SD].eg_state = OPLL_FINISH;
        o->slots[SLOT_HH].patch = &o->patches[34];
        o->slots[SLOT_SD].patch = &o->patches[35];
    }

    if (o->patch_number[8] & 0x10) {
        if (!((o->slot_on_flag[SLOT_TOM] && o->slot_on_flag[SLOT_CYM]) || on)) {
            o->slots[SLOT_TOM].is_carrier = 0;
            o->slots[SLOT_TOM].eg_state = OPLL_FINISH;
            o->slots[SLOT_CYM].eg_state = OPLL_FINISH;
            set_patch(o, 8, o->regs[0x38] >> 4);
        }
    } else if (on) {
        o->patch_number[8] = 18;
        o->slots[SLOT_TOM].is_carrier = 1;
        o->slots[SLOT_TOM].eg_state = OPLL_FINISH;
        o->slots[SLOT_CYM].eg_state = OPLL_FINISH;
        o->slots[SLOT_TOM].patch = &o->patches[36];
        o->slots[SLOT_CYM].patch = &o->patches[37];
    }
}

void update_key_status(OPLL* o)
{
    for (int c = 0; c < OPLL_CHANNEL_COUNT; c++)
        o->slot_on_flag[2 * c] = o->slot_on_flag[2 * c + 1] = (o->regs[0x20 + c] >> 4) & 1;
    if (rhythm_mode(o)) {
        uint8_t r = o->regs[0x0E];
        o->slot_on_flag[SLOT_BD1] |= (r >> 4) & 1;
        o->slot_on_flag[SLOT_BD2] |= (r >> 4) & 1;
        o->slot_on_flag[SLOT_SD] |= (r >> 3) & 1;
        o->slot_on_flag[SLOT_HH] |= r & 1;
        o->slot_on_flag[SLOT_TOM] |= (r >> 2) & 1;
        o->slot_on_flag[SLOT_CYM] |= (r >> 1) & 1;
    }
}

// Calls f(slot) for the modulator or carrier of every channel that plays the user instrument.
template <class F> void for_user_channels(OPLL* o, int half, F f)
{
    for (int c = 0; c < OPLL_CHANNEL_COUNT; c++)
        if (o->patch_number[c] == 0)
            f(&o->slots[2 * c + half]);
}

// ---- Sample generation ----
//
// The chip renders in blocks of samples, in passes: first the LFOs and the noise for the whole
// block; then each slot's phase and envelope (as levels) for every sample of the block; then the
// modulators of all FM channels side by side, sample by sample (each one's feedback makes a chain
// of lookups, and the chains of several channels overlap in the processor); then each carrier
// from its modulator's outputs. A channel's two slots depend only on each other and on the LFOs
// and the noise, so the order of the work changes nothing in the result; it lets each pass keep
// its state in registers. Registers are written between blocks, never within one, so patches,
// levels and rates are fixed for a block. The hi-hat and the cymbal read each other's phase:
// channels 7 and 8 render together whenever either plays drums.

const int BLOCK = 256; // samples per block

// Room after the last sample of each per-sample array: the passes that fill them write whole
// groups of samples, past the end of a run, and the next run (or nobody) overwrites the rest.
const int BLOCK_SLACK = 16;

// count copies of x from out on, eight at a time (writes up to seven past the end).
inline void fill_samples(uint32_t* out, int count, uint32_t x)
{
#if defined(__SSE2__)
    const __m128i four = _mm_set1_epi32(int(x));
    for (int j = 0; j < count; j += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), four);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j + 4), four);
    }
#else
    const uint64_t two = x * UINT64_C(0x0000000100000001);
    for (int j = 0; j < count; j += 8)
        for (int k = 0; k < 8; k += 2)
            std::memcpy(out + j + k, &two, sizeof two);
#endif
}

// The LFO and noise values of each sample of a block.
struct block_globals {
    uint32_t lfo_am[BLOCK + BLOCK_SLACK];
    uint32_t noise[BLOCK]; // noise bit after this sample's noise step
    // The vibrato changes only every few dozen samples: the block as runs of one value each.
    int pm_runs;
    int pm_run_end[BLOCK];
    uint32_t pm_run_value[BLOCK];
};

// Samples for which an LFO phase, moving on by d (mod 65536) each sample, keeps its table index
// (phase >> 8) from a sample at `phase` on: at least 1, and exact for steps below 256 (larger
// steps give runs of 1, which is never too long).
inline int lfo_run(opll_uint phase, opll_uint d, int most)
{
    d &= LFO_MASK;
    if (d == 0)
        return most;
    const opll_uint k = (256 - (phase & 255) + d - 1) / d;
    return k < opll_uint(most) ? int(k) : most;
}

// LFOs and noise, n samples on. The LFO values change only every few dozen samples: the tremolo
// is filled in runs, and the vibrato is kept as runs for the phase generators.
void advance_lfo_and_noise(OPLL* o, int n, block_globals& g, bool noise_heard)
{
    const OPLL_tables& t = *o->tables;
    const opll_uint pm_dphase = o->rate_tables.pm_dphase;
    const opll_uint am_dphase = o->rate_tables.am_dphase;

    opll_uint pm_phase = o->pm_phase;
    opll_uint lfo_pm = o->lfo_pm;
    g.pm_runs = 0;
    for (int i = 0; i < n;) {
        pm_phase = (pm_phase + pm_dphase) & LFO_MASK; // this sample's phase
        const int k = lfo_run(pm_phase, pm_dphase, n - i);
        // Neighbouring table entries are often equal: one run for as long as the value stays.
        const opll_uint value = t.pmtable[pm_phase >> LFO_SHIFT]; // about 256
        if (i == 0 || value != lfo_pm)
            g.pm_runs++;
        lfo_pm = value;
        g.pm_run_value[g.pm_runs - 1] = uint32_t(lfo_pm);
        pm_phase = (pm_phase + opll_uint(k - 1) * pm_dphase) & LFO_MASK;
        i += k;
        g.pm_run_end[g.pm_runs - 1] = i;
    }
    o->pm_phase = pm_phase;
    o->lfo_pm = lfo_pm;

    opll_uint am_phase = o->am_phase;
    opll_uint lfo_am = o->lfo_am;
    for (int i = 0; i < n;) {
        am_phase = (am_phase + am_dphase) & LFO_MASK;
        const int k = lfo_run(am_phase, am_dphase, n - i);
        lfo_am = t.amtable[am_phase >> LFO_SHIFT]; // 0..26
        fill_samples(g.lfo_am + i, k, uint32_t(lfo_am));
        am_phase = (am_phase + opll_uint(k - 1) * am_dphase) & LFO_MASK;
        i += k;
    }
    o->am_phase = am_phase;
    o->lfo_am = lfo_am;

    // Five steps of the noise register at a time: its feedback lands at bit 4 after the shift and
    // so first reaches the output bit five steps later. The next four output bits are already in
    // the register; the fifth comes out of the register five steps on.
    opll_uint seed = o->noise_seed;
    int i = 0;
    // Only the drums hear the noise: without them it only moves on.
    for (; i + NOISE_STEPS_AT_ONCE <= n; i += NOISE_STEPS_AT_ONCE) {
        const opll_uint next = (seed ^ noise_feedback_of_steps[seed & 31]) >> NOISE_STEPS_AT_ONCE;
        if (noise_heard) {
            for (int k = 0; k < NOISE_STEPS_AT_ONCE - 1; k++)
                g.noise[i + k] = uint32_t((seed >> (k + 1)) & 1);
            g.noise[i + NOISE_STEPS_AT_ONCE - 1] = uint32_t(next & 1);
        }
        seed = next;
    }
    for (; i < n; i++) {
        if (seed & 1)
            seed ^= NOISE_FEEDBACK;
        seed >>= 1;
        g.noise[i] = uint32_t(seed & 1);
    }
    o->noise_seed = seed;
}

// Sustain levels as envelope counters: 3 dB steps, 15 meaning 48 dB.
constexpr opll_uint sustain_level(opll_uint n)
{
    return n == 15 ? EG_END : (8 * n) << EG_SHIFT;
}

// Silence as an offset into DB2LIN_TABLE: every sine or drum level index lies in 0..255 or
// 512..767, and 256 on from either is a zero of the table. So an eg_out of 255 (silent) can be
// looked up as 256 like any other, without a test.
const uint32_t EG_SILENT_INDEX = DB_MUTE;

// One slot over a block: its sine index and its level (envelope, total level and tremolo) for
// every sample.
struct slot_block {
    // Small numbers in 32 bits: the side-by-side passes add them straight from memory.
    uint32_t phase_out[BLOCK + BLOCK_SLACK]; // 0..511
    uint32_t eg_index[BLOCK + BLOCK_SLACK]; // eg_out, or EG_SILENT_INDEX where eg_out is 255
    int finish_at; // the first sample at which the slot has finished, or n
};

// The phase moving evenly by `step` over samples [begin, end), each sine index plus offset;
// writes up to 15 samples past end.
inline void even_phase(
    uint32_t* phase_out, int begin, int end, uint32_t& phase, uint32_t step, uint32_t offset)
{
    const uint32_t p = phase;
    phase = (p + uint32_t(end - begin) * step) & PHASE_MASK;
    if (!phase_out) // only where it ends
        return;
#if defined(__SSE2__)
    // Sixteen samples at a time: the phases of samples i + 1 .. i + 16 as four vectors of four,
    // held in the top 18 bits of each lane so that they wrap by themselves and the sine index is
    // the top 9 bits.
    const int top = 32 - PHASE_BITS;
    const uint32_t s = step << top;
    const uint32_t q = p << top;
    __m128i v[4];
    v[0] = _mm_set_epi32(int(q + 4 * s), int(q + 3 * s), int(q + 2 * s), int(q + s));
    for (int k = 1; k < 4; k++)
        v[k] = _mm_add_epi32(v[k - 1], _mm_set1_epi32(int(4 * s)));
    const __m128i sixteen_steps = _mm_set1_epi32(int(16 * s));
    auto vectors = [&](auto with_offset) {
        for (int i = begin; i < end; i += 16) {
            __m128i* out = reinterpret_cast<__m128i*>(phase_out + i);
            for (int k = 0; k < 4; k++) {
                _mm_storeu_si128(out + k, with_offset(_mm_srli_epi32(v[k], top + int(PHASE_SHIFT))));
                v[k] = _mm_add_epi32(v[k], sixteen_steps);
            }
        }
    };
    if (offset == 0) {
        vectors([](__m128i x) { return x; });
    } else {
        const __m128i base = _mm_set1_epi32(int(offset));
        vectors([base](__m128i x) { return _mm_add_epi32(x, base); });
    }
#else
    uint32_t q = p;
    for (int i = begin; i < end; i++) {
        q += step;
        phase_out[i] = ((q & PHASE_MASK) >> PHASE_SHIFT) + offset;
    }
#endif
}

// Phase of a slot for n samples. Only the low 18 bits of the phase survive each step, and they
// depend only on the low bits of the step and of its product with the vibrato: 32-bit arithmetic
// gives the very same phases. With vibrato the step is the same for each run of one vibrato value.
void calc_phase(__OPLL_SLOT* s, const block_globals& g, int n, uint32_t* phase_out, uint32_t offset)
{
    uint32_t phase = uint32_t(s->phase);
    const uint32_t step = uint32_t(s->phase_step);
    if (s->patch->vib) {
        int begin = 0;
        for (int r = 0; r < g.pm_runs; r++) {
            const int end = g.pm_run_end[r];
            even_phase(phase_out, begin, end, phase, (step * g.pm_run_value[r]) >> 8, offset);
            begin = end;
        }
    } else {
        even_phase(phase_out, 0, n, phase, step, offset);
    }
    s->phase = phase;
    s->phase_out = phase >> PHASE_SHIFT;
}

// The envelope moves on to another state and takes that state's rate.
void enter_eg_state(const OPLL* o, __OPLL_SLOT* s, opll_uint state, opll_uint& eg_state, opll_uint& eg_step)
{
    eg_state = state;
    s->eg_state = state;
    update_eg(o, s);
    eg_step = s->eg_step;
}

// Samples in which a counter at `counter`, growing by `step` per sample, stays below `limit`,
// at most `most`.
inline int samples_below(opll_uint counter, opll_uint step, opll_uint limit, int most)
{
    if (counter >= limit)
        return 0;
    if (step == 0)
        return most;
    const opll_uint k = (limit - counter + step - 1) / step; // samples until it reaches the limit
    return k < opll_uint(most) ? int(k) : most;
}

// Envelope plus total level, plus the tremolo where the patch asks for it: eg_out is 255
// (silence) from 256 on, else the level | 3, which is 255 too from 252 on.
inline uint32_t eg_index(int32_t v)
{
    return v >= int32_t(DB_MUTE) - 4 ? EG_SILENT_INDEX : uint32_t(v | 3);
}

// Writes a slot's levels; without an output (a slot whose sound nobody hears) nothing, and the
// envelope only moves on.
struct level_writer {
    uint32_t* eg_index_out;
    const uint32_t* lfo_am;
    int32_t tl2; // twice the total level
    bool am;

    // The level of sample j at the 7-bit envelope e. (Small numbers: envelope 0..127, total
    // level below 256, tremolo 0..26.)
    uint32_t at(int j, opll_uint e) const
    {
        return eg_index(2 * int32_t(e) + tl2 + (am ? int32_t(lfo_am[j]) : 0));
    }

    // Samples [i, i + count) at the envelope e.
    void put(int i, int count, opll_uint e) const
    {
        if (!eg_index_out)
            return;
        if (am) {
            for (int j = i; j < i + count; j++)
                eg_index_out[j] = at(j, e);
        } else {
            fill_samples(eg_index_out + i, count, at(i, e));
        }
    }
};

// A stretch of samples [i, i + count) (count >= 1) in which the envelope keeps its state: the
// envelope of each sample is curve(counter >> 15) at its counter before the step, the same for
// runs of samples while the step is small. Returns the envelope of the last sample.
template <class Curve>
inline opll_uint envelope_stretch(
    const level_writer& w, Curve curve, int i, int count, opll_uint& counter, opll_uint step)
{
    const int end = i + count;
    if (!w.eg_index_out) {
        counter += opll_uint(count - 1) * step;
        const opll_uint e = curve(counter >> EG_SHIFT);
        counter += step;
        return e;
    }
    opll_uint e = 0;
    if (step >= (opll_uint(1) << EG_SHIFT) / 4) { // a new value every few samples
        for (; i < end; i++) {
            e = curve(counter >> EG_SHIFT);
            w.eg_index_out[i] = w.at(i, e);
            counter += step;
        }
        return e;
    }
    while (i < end) {
        const opll_uint c = counter >> EG_SHIFT;
        e = curve(c);
        int k = end - i;
        if (step != 0) {
            const opll_uint room = ((c + 1) << EG_SHIFT) - counter; // until the value changes
            const opll_uint samples = (room + step - 1) / step;
            if (samples < opll_uint(k))
                k = int(samples);
        }
        w.put(i, k, e);
        counter += opll_uint(k) * step;
        i += k;
    }
    return e;
}

// The linear part of the envelope: the counter itself.
inline opll_uint linear_envelope(const level_writer& w, int i, int count, opll_uint& counter, opll_uint step)
{
    return envelope_stretch(
        w, [](opll_uint c) { return c; }, i, count, counter, step);
}

// The attack, none of whose samples reaches its end: the attack curve at the counter.
inline opll_uint attack_envelope(
    const level_writer& w, const uint16_t* curve, int i, int count, opll_uint& counter, opll_uint step)
{
    return envelope_stretch(
        w, [curve](opll_uint c) { return opll_uint(curve[c]); }, i, count, counter, step);
}

// The envelope generator of a slot for n samples, written as levels into b.eg_index. Stretches
// without a change of state are worked out as a whole.
void calc_envelope(const OPLL* o, __OPLL_SLOT* s, const block_globals& g, int n, slot_block& b, bool heard)
{
    const __OPLL_PATCH& p = *s->patch;
    const level_writer w { heard ? b.eg_index : nullptr, g.lfo_am, int32_t(2 * s->total_level), p.am != 0 };
    const opll_uint sl = sustain_level(p.sl);
    opll_uint state = s->eg_state;
    opll_uint counter = s->eg_counter;
    opll_uint step = s->eg_step;
    opll_uint last = EG_MAX; // the envelope of the block's last sample
    b.finish_at = n;
    int i = 0;
    while (i < n) {
        switch (state) {
        case OPLL_ATTACK: {
            // Invariant: the counter stays below EG_END while attacking (the attack ends on
            // reaching it), so the index is < 128 all through.
            krell_assert((counter >> EG_SHIFT) < 128);
            // Until the sample whose step reaches EG_END (a step of EG_END or more cannot skip
            // past it), which ends the attack; with ar 15 that is the first.
            const int plain = p.ar == 15 ? 0 : samples_below(counter + step, step, EG_END, n - i);
            if (plain > 0) {
                last = attack_envelope(w, o->tables->AR_ADJUST_TABLE, i, plain, counter, step);
                i += plain;
            }
            if (i < n) {
                last = 0;
                w.put(i, 1, last);
                counter = 0;
                enter_eg_state(o, s, OPLL_DECAY, state, step);
                i++;
            }
            break;
        }
        case OPLL_DECAY: {
            // Decays until the step that reaches the sustain level.
            const int plain = samples_below(counter + step, step, sl, n - i);
            if (plain > 0) {
                last = linear_envelope(w, i, plain, counter, step);
                i += plain;
            }
            if (i < n) {
                last = counter >> EG_SHIFT;
                w.put(i, 1, last);
                counter = sl;
                enter_eg_state(o, s, p.eg_type ? OPLL_SUSHOLD : OPLL_SUSTAIN, state, step);
                i++;
            }
            break;
        }
        case OPLL_SUSHOLD:
            last = counter >> EG_SHIFT;
            if (p.eg_type) { // held for the rest of the block
                w.put(i, n - i, last);
                i = n;
            } else {
                w.put(i, 1, last);
                enter_eg_state(o, s, OPLL_SUSTAIN, state, step);
                i++;
            }
            break;
        case OPLL_SUSTAIN:
        case OPLL_RELEASE: {
            // Until the envelope passes EG_MAX, which finishes the slot in that sample.
            const int plain = samples_below(counter, step, EG_END, n - i);
            if (plain > 0) {
                last = linear_envelope(w, i, plain, counter, step);
                i += plain;
            }
            if (i < n) {
                counter += step;
                state = OPLL_FINISH;
                b.finish_at = i;
                last = EG_MAX;
                w.put(i, n - i, last);
                i = n;
            }
            break;
        }
        default: // finished: silent for the rest of the block
            b.finish_at = std::min(b.finish_at, i);
            last = EG_MAX;
            w.put(i, n - i, last);
            i = n;
            break;
        }
    }
    s->eg_state = state;
    s->eg_counter = counter;
    s->eg_step = step;
    const uint32_t last_index = w.at(n - 1, last);
    s->eg_out = last_index == EG_SILENT_INDEX ? DB_MUTE - 1 : last_index;
}

// Phase, then envelope: n samples of a slot. A slot that nobody hears (its channel muted) only
// advances: its phase and levels per sample are not kept. phase_offset is added to each sine
// index kept.
void calc_slot(const OPLL* o, __OPLL_SLOT* s, const block_globals& g, int n, slot_block& b, bool heard = true,
    uint32_t phase_offset = 0)
{
    calc_phase(s, g, n, heard ? b.phase_out : nullptr, phase_offset);
    calc_envelope(o, s, g, n, b, heard);
}

// A slot's output memory while a block renders.
struct slot_output {
    __OPLL_SLOT* slot = nullptr;
    const uint16_t* wave_table = nullptr;
    opll_int output0 = 0, output1 = 0, feedback = 0;

    slot_output() = default;
    explicit slot_output(__OPLL_SLOT* s)
        : slot(s)
        , wave_table(s->wave_table)
        , output0(s->output[0])
        , output1(s->output[1])
        , feedback(s->feedback)
    {
    }
    void store() const
    {
        slot->output[0] = output0;
        slot->output[1] = output1;
        slot->feedback = feedback;
    }
};

// Amplitude of a level index at the slot's envelope (an eg_index: silent for EG_SILENT_INDEX).
inline opll_int level(const OPLL_tables& t, uint32_t eg_index, opll_uint index)
{
    return t.DB2LIN_TABLE[index + eg_index];
}

// The modulator's feedback term: (feedback x 4) >> (7 - fb), or 0 for a patch without feedback.
// Both shifts round down, so this is (feedback x 2^fb) >> 5, with a factor of 0 for fb 0.
struct feedback_term {
    opll_int factor = 0;
    feedback_term() = default;
    explicit feedback_term(const __OPLL_PATCH& p)
        : factor(p.fb ? opll_int(1) << p.fb : 0)
    {
    }
    opll_int operator()(opll_int feedback) const { return (feedback * factor) >> 5; }
};

inline opll_int calc_mod(
    const OPLL_tables& t, slot_output& s, const feedback_term& fb, uint32_t phase_out, uint32_t eg_index)
{
    s.output1 = s.output0;
    s.output0 = level(t, eg_index, s.wave_table[(phase_out + opll_uint(fb(s.feedback))) & (SINE_SIZE - 1)]);
    s.feedback = (s.output1 + s.output0) >> 1;
    return s.feedback;
}

// The carrier's output is the average of this and the previous sample.
inline opll_int calc_car(
    const OPLL_tables& t, slot_output& s, opll_int fm, uint32_t phase_out, uint32_t eg_index)
{
    s.output0 = level(t, eg_index, s.wave_table[(phase_out + opll_uint(8 * fm)) & (SINE_SIZE - 1)]);
    s.output1 = (s.output1 + s.output0) >> 1;
    return s.output1;
}

inline opll_int calc_tom(const OPLL_tables& t, const slot_output& s, uint32_t phase_out, uint32_t eg_index)
{
    return level(t, eg_index, s.wave_table[phase_out]);
}

inline opll_uint bit(opll_uint v, int n)
{
    return (v >> n) & 1;
}

// Fixed levels of the drums: positive below 512, negative from 512; 16 = 3 dB, 64 = 12 dB,
// 80 = 15 dB, 128 = 24 dB down.
inline opll_int calc_snare(const OPLL_tables& t, opll_uint own, opll_uint noise, uint32_t eg_index)
{
    if (bit(own, 7))
        return level(t, eg_index, noise ? 0 : 80);
    return level(t, eg_index, noise ? 512 : 592);
}

inline opll_int calc_cymbal(const OPLL_tables& t, opll_uint own, opll_uint hh, uint32_t eg_index)
{
    opll_uint x = ((bit(hh, 1) ^ bit(hh, 8)) | bit(hh, 2)) ^ (bit(own, 2) & (bit(own, 4) ^ 1));
    return level(t, eg_index, x ? 528 : 16);
}

inline opll_int calc_hihat(
    const OPLL_tables& t, opll_uint own, opll_uint cym, opll_uint noise, uint32_t eg_index)
{
    opll_uint x = ((bit(own, 1) ^ bit(own, 8)) | bit(own, 2)) ^ (bit(cym, 2) & (bit(cym, 4) ^ 1));
    if (x)
        return level(t, eg_index, noise ? 576 : 640);
    return level(t, eg_index, noise ? 64 : 128);
}

bool audible(const OPLL* o, opll_uint mask_bit)
{
    return !(o->mask & mask_bit);
}

// An FM channel's two slots over a block.
struct channel_block {
    slot_block mod;
    slot_block car;
};

// One heard FM channel (a modulator driving its carrier) of a block.
struct fm_lane {
    __OPLL_SLOT* mod_slot;
    __OPLL_SLOT* car_slot;
    int32_t weight; // 1 for an instrument, 2 for the bass drum
};

// The heard FM channels of a block, lane j in blocks[j] and mod_raw[j]: every lane's arrays lie
// at a fixed distance from the first lane's, so the side-by-side pass reaches them all from one
// address.
struct fm_group {
    channel_block blocks[OPLL_CHANNEL_COUNT];
    // Each modulator's output[0] per sample, after the two samples before the block: sample i at
    // [i + 2]. The modulator's feedback and its output to the carrier are the average of two
    // neighbours here, read back from the array rather than carried along.
    int32_t mod_raw[OPLL_CHANNEL_COUNT][BLOCK + 2];
    fm_lane lanes[OPLL_CHANNEL_COUNT];
};

// Where a modulator's wave starts in modulator_wave, as an offset to its sine index.
uint32_t modulator_wave_start(const OPLL_tables& t, const __OPLL_SLOT& s)
{
    const uint32_t wave = s.wave_table == t.halfsintable ? OPLL_MODULATOR_WAVE_SPAN : 0;
    return wave + OPLL_MODULATOR_WAVE_CENTRE;
}

// The modulators of N lanes over samples [0, end), side by side: each one's feedback makes a
// chain of lookups from one sample to the next, and independent chains overlap in the processor.
// Each lane keeps only its newest output in a register, so nine lanes still fit (the build keeps
// GCC from carrying the older one in a register too); the older one, read back from the
// first-level cache, costs nothing on the chain.
template <int N> void modulator_outputs(const OPLL_tables& t, fm_group& g, int end)
{
    int32_t factor[N]; // of the feedback term
    for (int j = 0; j < N; j++)
        factor[j] = int32_t(feedback_term(*g.lanes[j].mod_slot->patch).factor);
    int32_t newest[N]; // each lane's output one sample back
    for (int j = 0; j < N; j++)
        newest[j] = g.mod_raw[j][1];
    for (int i = 0; i < end; i++)
        for (int j = 0; j < N; j++) {
            // The output two samples back comes from the array: it was stored long enough ago.
            const int32_t feedback = (g.mod_raw[j][i] + newest[j]) >> 1;
            // The phase carries the start of the lane's wave in modulator_wave.
            const uint32_t index = g.blocks[j].mod.phase_out[i] + uint32_t((feedback * factor[j]) >> 5);
            newest[j] = t.DB2LIN_TABLE[uint32_t(t.modulator_wave[index]) + g.blocks[j].mod.eg_index[i]];
            g.mod_raw[j][i + 2] = newest[j];
        }
}

typedef void (*modulator_outputs_t)(const OPLL_tables&, fm_group&, int);

const modulator_outputs_t MODULATOR_OUTPUTS[OPLL_CHANNEL_COUNT + 1] = {
    nullptr,
    &modulator_outputs<1>,
    &modulator_outputs<2>,
    &modulator_outputs<3>,
    &modulator_outputs<4>,
    &modulator_outputs<5>,
    &modulator_outputs<6>,
    &modulator_outputs<7>,
    &modulator_outputs<8>,
    &modulator_outputs<9>,
};

// Lane j's carrier over samples [0, finish_at), modulated by its modulator's outputs, into sum;
// then both slots keep their output memories as of the carrier's last sample.
void carrier_output(const OPLL_tables& t, fm_group& g, int j, int32_t* sum)
{
    const fm_lane& lane = g.lanes[j];
    const slot_block& b = g.blocks[j].car;
    const int32_t* raw = g.mod_raw[j];
    const int end = b.finish_at;

    // The sine index of each sample: its phase plus 8 x the modulator's output (the average of
    // its last two values). No chain from sample to sample, so this runs as vectors.
    uint16_t index[BLOCK];
    int i = 0;
#if defined(__SSE2__)
    const __m128i sine_mask = _mm_set1_epi16(int16_t(SINE_SIZE - 1));
    for (; i + 8 <= end; i += 8) {
        const __m128i* before = reinterpret_cast<const __m128i*>(raw + i + 1);
        const __m128i* now = reinterpret_cast<const __m128i*>(raw + i + 2);
        const __m128i low = _mm_srai_epi32(_mm_add_epi32(_mm_loadu_si128(before), _mm_loadu_si128(now)), 1);
        const __m128i high
            = _mm_srai_epi32(_mm_add_epi32(_mm_loadu_si128(before + 1), _mm_loadu_si128(now + 1)), 1);
        const __m128i fm = _mm_slli_epi16(_mm_packs_epi32(low, high), 3); // -255..255, x 8
        const __m128i* phases = reinterpret_cast<const __m128i*>(b.phase_out + i);
        const __m128i phase = _mm_packs_epi32(_mm_loadu_si128(phases), _mm_loadu_si128(phases + 1)); // 0..511
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(index + i), _mm_and_si128(_mm_add_epi16(phase, fm), sine_mask));
    }
#endif
    for (; i < end; i++)
        index[i] = uint16_t((b.phase_out[i] + 8 * ((raw[i + 1] + raw[i + 2]) >> 1)) & (SINE_SIZE - 1));

    // The carrier's output is the average of this and the previous sample.
    const uint16_t* wave = lane.car_slot->wave_table;
    int32_t output0 = int32_t(lane.car_slot->output[0]);
    int32_t output1 = int32_t(lane.car_slot->output[1]);
    if (lane.weight == 1) {
#pragma GCC unroll 2
        for (int i = 0; i < end; i++) {
            output0 = t.DB2LIN_TABLE[uint32_t(wave[index[i]]) + b.eg_index[i]];
            output1 = (output1 + output0) >> 1;
            sum[i] += output1;
        }
    } else {
        for (int i = 0; i < end; i++) {
            output0 = t.DB2LIN_TABLE[uint32_t(wave[index[i]]) + b.eg_index[i]];
            output1 = (output1 + output0) >> 1;
            sum[i] += 2 * output1;
        }
    }
    lane.car_slot->output[0] = output0;
    lane.car_slot->output[1] = output1;

    __OPLL_SLOT* m = lane.mod_slot;
    m->output[0] = raw[end + 1];
    m->output[1] = raw[end];
    m->feedback = (raw[end] + raw[end + 1]) >> 1;
}

// FM channels (melodic channels, and the bass drum) for n samples: the slots of each, then the
// output of those that are heard.
struct fm_channel {
    int c;
    bool heard;
    int32_t weight;
};

void render_fm_channels(
    OPLL* o, const fm_channel* channels, int count, int n, const block_globals& g, int32_t* sum)
{
    const OPLL_tables& t = *o->tables;
    fm_group group;
    int heard = 0;
    int end = 0; // the latest finish of a heard carrier
    for (int j = 0; j < count; j++) {
        const fm_channel& ch = channels[j];
        __OPLL_SLOT* mod_slot = &o->slots[2 * ch.c];
        __OPLL_SLOT* car_slot = &o->slots[2 * ch.c + 1];
        channel_block& b = group.blocks[heard]; // overwritten by the next channel unless heard
        calc_slot(o, mod_slot, g, n, b.mod, ch.heard, modulator_wave_start(t, *mod_slot));
        calc_slot(o, car_slot, g, n, b.car, ch.heard);
        if (ch.heard && b.car.finish_at > 0) {
            // A modulator's feedback is always the average of its two outputs, and its outputs
            // are amplitudes of the level table, which keeps the sine index plus the feedback
            // term inside modulator_wave.
            krell_assert(mod_slot->output[0] >= -255 && mod_slot->output[0] <= 255);
            krell_assert(mod_slot->output[1] >= -255 && mod_slot->output[1] <= 255);
            krell_assert(mod_slot->feedback == (mod_slot->output[0] + mod_slot->output[1]) >> 1);
            group.mod_raw[heard][0] = int32_t(mod_slot->output[1]);
            group.mod_raw[heard][1] = int32_t(mod_slot->output[0]);
            group.lanes[heard] = fm_lane { mod_slot, car_slot, ch.weight };
            end = std::max(end, b.car.finish_at);
            heard++;
        }
    }
    if (heard == 0)
        return;
    MODULATOR_OUTPUTS[heard](t, group, end);
    for (int j = 0; j < heard; j++)
        carrier_output(t, group, j, sum);
}

// Channels 7 and 8 when either plays drums: hi-hat and snare, tom and cymbal, or the melodic
// channel where one of them still plays an instrument.
void render_high_drums(OPLL* o, int n, const block_globals& g, int32_t* sum)
{
    const OPLL_tables& t = *o->tables;
    __OPLL_SLOT* s = o->slots;
    slot_block hh, sd, tom, cym;
    calc_slot(o, &s[SLOT_HH], g, n, hh);
    calc_slot(o, &s[SLOT_SD], g, n, sd);
    calc_slot(o, &s[SLOT_TOM], g, n, tom);
    calc_slot(o, &s[SLOT_CYM], g, n, cym);
    slot_output hh_out(&s[SLOT_HH]), sd_out(&s[SLOT_SD]), tom_out(&s[SLOT_TOM]), cym_out(&s[SLOT_CYM]);
    const feedback_term hh_fb(*s[SLOT_HH].patch);
    const feedback_term tom_fb(*s[SLOT_TOM].patch);
    const bool melodic7 = o->patch_number[7] <= 15;
    const bool melodic8 = o->patch_number[8] <= 15;
    for (int i = 0; i < n; i++) {
        const opll_uint noise = g.noise[i];
        if (melodic7) {
            if (audible(o, 1 << 7) && i < sd.finish_at) {
                opll_int fm = calc_mod(t, hh_out, hh_fb, hh.phase_out[i], hh.eg_index[i]);
                sum[i] += int32_t(calc_car(t, sd_out, fm, sd.phase_out[i], sd.eg_index[i]));
            }
        } else {
            if (audible(o, OPLL_MASK_HH) && i < hh.finish_at)
                sum[i]
                    += int32_t(2 * calc_hihat(t, hh.phase_out[i], cym.phase_out[i], noise, hh.eg_index[i]));
            if (audible(o, OPLL_MASK_SD) && i < sd.finish_at)
                sum[i] -= int32_t(2 * calc_snare(t, sd.phase_out[i], noise, sd.eg_index[i]));
        }
        if (melodic8) {
            if (audible(o, 1 << 8) && i < cym.finish_at) {
                opll_int fm = calc_mod(t, tom_out, tom_fb, tom.phase_out[i], tom.eg_index[i]);
                sum[i] += int32_t(calc_car(t, cym_out, fm, cym.phase_out[i], cym.eg_index[i]));
            }
        } else {
            if (audible(o, OPLL_MASK_TOM) && i < tom.finish_at)
                sum[i] += int32_t(2 * calc_tom(t, tom_out, tom.phase_out[i], tom.eg_index[i]));
            if (audible(o, OPLL_MASK_CYM) && i < cym.finish_at)
                sum[i] -= int32_t(2 * calc_cymbal(t, cym.phase_out[i], hh.phase_out[i], cym.eg_index[i]));
        }
    }
    hh_out.store();
    sd_out.store();
    tom_out.store();
    cym_out.store();
}

// n (1..BLOCK) samples: the instruments plus twice the drums, x 8, truncated to 16 bits; each
// written to the `channels` places of its frame in out.
void calc_block(OPLL* o, int n, int16_t* out, int channels)
{
    block_globals g;
    const bool high_drums = o->patch_number[7] > 15 || o->patch_number[8] > 15;
    advance_lfo_and_noise(o, n, g, high_drums);
    int32_t sum[BLOCK];
    for (int i = 0; i < n; i++)
        sum[i] = 0;

    fm_channel fm[OPLL_CHANNEL_COUNT];
    int count = 0;
    for (int c = 0; c < 6; c++)
        fm[count++] = fm_channel { c, audible(o, opll_uint(1) << c), 1 };
    if (o->patch_number[6] <= 15)
        fm[count++] = fm_channel { 6, audible(o, 1 << 6), 1 };
    else
        fm[count++] = fm_channel { 6, audible(o, OPLL_MASK_BD), 2 }; // bass drum
    if (!high_drums) {
        fm[count++] = fm_channel { 7, audible(o, 1 << 7), 1 };
        fm[count++] = fm_channel { 8, audible(o, 1 << 8), 1 };
    }
    render_fm_channels(o, fm, count, n, g, sum);
    if (high_drums)
        render_high_drums(o, n, g, sum);

    int i = 0;
#if defined(__SSE2__)
    if (channels == 2) {
        // Eight frames at a time: the low 16 bits of each sum x 8, sign-extended so that the
        // saturating pack keeps them as they are, each written twice.
        for (; i + 8 <= n; i += 8) {
            const __m128i* in = reinterpret_cast<const __m128i*>(sum + i);
            const __m128i low = _mm_srai_epi32(_mm_slli_epi32(_mm_loadu_si128(in), 3 + 16), 16);
            const __m128i high = _mm_srai_epi32(_mm_slli_epi32(_mm_loadu_si128(in + 1), 3 + 16), 16);
            const __m128i samples = _mm_packs_epi32(low, high);
            __m128i* frames = reinterpret_cast<__m128i*>(out + 2 * i);
            _mm_storeu_si128(frames, _mm_unpacklo_epi16(samples, samples));
            _mm_storeu_si128(frames + 1, _mm_unpackhi_epi16(samples, samples));
        }
    }
#endif
    for (; i < n; i++) {
        const int16_t sample = int16_t(uint16_t(uint32_t(sum[i]) * 8));
        for (int k = 0; k < channels; k++)
            out[i * channels + k] = sample;
    }
}

bool patch_in_range(const __OPLL_PATCH& p)
{
    return p.tl < 64 && p.fb < 8 && p.eg_type < 2 && p.mult < 16 && p.ar < 16 && p.dr < 16 && p.sl < 16
        && p.rr < 16 && p.ksr < 2 && p.ksl < 4 && p.am < 2 && p.vib < 2 && p.wave < 2;
}

} // namespace

const uint8_t OPLL_default_inst[OPLL_INSTRUMENT_COUNT][16] = {
    { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 },
    { 0x71, 0x61, 0x1E, 0x17, 0xD0, 0x78, 0x00, 0x17 },
    { 0x13, 0x41, 0x1A, 0x0D, 0xD8, 0xF7, 0x23, 0x13 },
    { 0x13, 0x01, 0x99, 0x00, 0xF2, 0xC4, 0x21, 0x23 },
    { 0x11, 0x61, 0x0E, 0x07, 0x8D, 0x64, 0x70, 0x27 },
    { 0x32, 0x21, 0x1E, 0x06, 0xE1, 0x76, 0x01, 0x28 },
    { 0x31, 0x22, 0x16, 0x05, 0xE0, 0x71, 0x00, 0x18 },
    { 0x21, 0x61, 0x1D, 0x07, 0x82, 0x81, 0x11, 0x07 },
    { 0x33, 0x21, 0x2D, 0x13, 0xB0, 0x70, 0x00, 0x07 },
    { 0x61, 0x61, 0x1B, 0x06, 0x64, 0x65, 0x10, 0x17 },
    { 0x41, 0x61, 0x0B, 0x18, 0x85, 0xF0, 0x81, 0x07 },
    { 0x33, 0x01, 0x83, 0x11, 0xEA, 0xEF, 0x10, 0x04 },
    { 0x17, 0xC1, 0x24, 0x07, 0xF8, 0xF8, 0x22, 0x12 },
    { 0x61, 0x50, 0x0C, 0x05, 0xD2, 0xF5, 0x40, 0x42 },
    { 0x01, 0x01, 0x55, 0x03, 0xE9, 0x90, 0x03, 0x02 },
    { 0x41, 0x41, 0x89, 0x03, 0xF1, 0xE4, 0xC0, 0x13 },
    { 0x01, 0x01, 0x18, 0x0F, 0xDF, 0xF8, 0x6A, 0x6D },
    { 0x01, 0x01, 0x00, 0x00, 0xC8, 0xD8, 0xA7, 0x68 },
    { 0x05, 0x01, 0x00, 0x00, 0xF8, 0xAA, 0x59, 0x55 },
};

void OPLL_dump2patch(const uint8_t* dump, __OPLL_PATCH* patch)
{
    __OPLL_PATCH& m = patch[0];
    __OPLL_PATCH& c = patch[1];
    m = c = null_patch;
    for (int half = 0; half < 2; half++) {
        __OPLL_PATCH& p = patch[half];
        opll_uint b = dump[half];
        p.am = (b >> 7) & 1;
        p.vib = (b >> 6) & 1;
        p.eg_type = (b >> 5) & 1;
        p.ksr = (b >> 4) & 1;
        p.mult = b & 15;
        p.ar = (dump[4 + half] >> 4) & 15;
        p.dr = dump[4 + half] & 15;
        p.sl = (dump[6 + half] >> 4) & 15;
        p.rr = dump[6 + half] & 15;
    }
    m.ksl = (dump[2] >> 6) & 3;
    m.tl = dump[2] & 63;
    c.ksl = (dump[3] >> 6) & 3;
    c.wave = (dump[3] >> 4) & 1;
    m.wave = (dump[3] >> 3) & 1;
    m.fb = dump[3] & 7;
}

OPLL* OPLL_new(opll_uint clock, opll_uint rate)
{
    if (rate == 0 || clock / 72 == 0)
        return nullptr;
    const OPLL_tables* tables = shared_tables();
    OPLL* o = static_cast<OPLL*>(std::calloc(1, sizeof(OPLL)));
    if (!o)
        return nullptr;
    o->tables = tables;
    o->clk = clock;
    o->rate = rate;
    o->quality = 0;
    make_rate_tables(o->rate_tables, clock, rate);
    for (int i = 0; i < OPLL_PATCH_COUNT; i++)
        o->patches[i] = null_patch;
    o->mask = 0;
    OPLL_reset(o);
    OPLL_reset_patch(o, 0);
    return o;
}

void OPLL_delete(OPLL* opll)
{
    std::free(opll);
}

void OPLL_reset(OPLL* o)
{
    o->pm_phase = 0;
    o->am_phase = 0;
    o->noise_seed = 0xFFFF;
    o->mask = 0;
    for (int i = 0; i < OPLL_SLOT_COUNT; i++)
        slot_reset(&o->slots[i], o->tables, opll_uint(i & 1));
    for (int c = 0; c < OPLL_CHANNEL_COUNT; c++) {
        o->key_status[c] = 0;
        set_patch(o, c, 0);
    }
    for (opll_uint reg = 0; reg < OPLL_REG_COUNT; reg++)
        OPLL_writeReg(o, reg, 0);
}

void OPLL_reset_patch(OPLL* o, int set)
{
    krell_assert(set == 0);
    for (int i = 0; i < OPLL_PATCH_COUNT; i++)
        OPLL_copyPatch(o, i, &o->tables->default_patch[i]);
}

void OPLL_copyPatch(OPLL* o, int num, const __OPLL_PATCH* patch)
{
    krell_assert(num >= 0 && num < OPLL_PATCH_COUNT);
    krell_assert(patch_in_range(*patch));
    o->patches[num] = *patch;
}

void OPLL_writeReg(OPLL* o, opll_uint reg, opll_uint data)
{
    data &= 0xFF;
    reg &= 0x3F;
    o->regs[reg] = uint8_t(data);

    switch (reg) {
    case 0x00:
    case 0x01: {
        __OPLL_PATCH& p = o->patches[reg];
        p.am = (data >> 7) & 1;
        p.vib = (data >> 6) & 1;
        p.eg_type = (data >> 5) & 1;
        p.ksr = (data >> 4) & 1;
        p.mult = data & 15;
        for_user_channels(o, int(reg), [o](__OPLL_SLOT* s) {
            update_pg(o, s);
            update_rks(o, s);
            update_eg(o, s);
        });
        break;
    }
    case 0x02:
        o->patches[0].ksl = (data >> 6) & 3;
        o->patches[0].tl = data & 63;
        for_user_channels(o, 0, [o](__OPLL_SLOT* s) { update_tll(o, s); });
        break;
    case 0x03:
        o->patches[1].ksl = (data >> 6) & 3;
        o->patches[1].wave = (data >> 4) & 1;
        o->patches[0].wave = (data >> 3) & 1;
        o->patches[0].fb = data & 7;
        for_user_channels(o, 0, [o](__OPLL_SLOT* s) { update_wf(o, s); });
        for_user_channels(o, 1, [o](__OPLL_SLOT* s) { update_wf(o, s); });
        break;
    case 0x04:
    case 0x05: {
        __OPLL_PATCH& p = o->patches[reg - 0x04];
        p.ar = (data >> 4) & 15;
        p.dr = data & 15;
        for_user_channels(o, int(reg - 0x04), [o](__OPLL_SLOT* s) { update_eg(o, s); });
        break;
    }
    case 0x06:
    case 0x07: {
        __OPLL_PATCH& p = o->patches[reg - 0x06];
        p.sl = (data >> 4) & 15;
        p.rr = data & 15;
        for_user_channels(o, int(reg - 0x06), [o](__OPLL_SLOT* s) { update_eg(o, s); });
        break;
    }
    case 0x0E:
        update_rhythm_mode(o);
        if (data & RHYTHM_MODE) {
            if (data & 0x10)
                key_on(o, 6);
            else
                key_off(o, 6);
            if (data & 0x08)
                drum_on(o, SLOT_SD, false);
            else
                drum_off(o, SLOT_SD);
            if (data & 0x04)
                drum_on(o, SLOT_TOM, false);
            else
                drum_off(o, SLOT_TOM);
            if (data & 0x02)
                drum_on(o, SLOT_CYM, true);
            else
                drum_off(o, SLOT_CYM);
            if (data & 0x01)
                drum_on(o, SLOT_HH, true);
            else
                drum_off(o, SLOT_HH);
        }
        update_key_status(o);
        for (int i = SLOT_BD1; i <= SLOT_CYM; i++)
            update_all(o, &o->slots[i]);
        break;
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x13:
    case 0x14:
    case 0x15:
    case 0x16:
    case 0x17:
    case 0x18: {
        int c = int(reg - 0x10);
        set_fnumber(o, c, data + ((o->regs[0x20 + c] & 1) << 8));
        update_all(o, mod(o, c));
        update_all(o, car(o, c));
        break;
    }
    case 0x20:
    case 0x21:
    case 0x22:
    case 0x23:
    case 0x24:
    case 0x25:
    case 0x26:
    case 0x27:
    case 0x28: {
        int c = int(reg - 0x20);
        set_fnumber(o, c, ((data & 1) << 8) + o->regs[0x10 + c]);
        set_block(o, c, (data >> 1) & 7);
        set_sustain(o, c, (data >> 5) & 1);
        if (data & 0x10)
            key_on(o, c);
        else
            key_off(o, c);
        update_all(o, mod(o, c));
        update_all(o, car(o, c));
        update_key_status(o);
        update_rhythm_mode(o);
        break;
    }
    case 0x30:
    case 0x31:
    case 0x32:
    case 0x33:
    case 0x34:
    case 0x35:
    case 0x36:
    case 0x37:
    case 0x38: {
        int c = int(reg - 0x30);
        opll_uint inst = (data >> 4) & 15;
        opll_uint vol = data & 15;
        if (rhythm_mode(o) && reg >= 0x36) {
            if (reg == 0x37)
                o->slots[SLOT_HH].volume = inst << 2;
            else if (reg == 0x38)
                o->slots[SLOT_TOM].volume = inst << 2;
        } else {
            set_patch(o, c, inst);
        }
        car(o, c)->volume = vol << 2;
        update_all(o, mod(o, c));
        update_all(o, car(o, c));
        break;
    }
    default:
        break;
    }
}

opll_uint OPLL_setMask(OPLL* o, opll_uint mask)
{
    opll_uint old = o->mask;
    o->mask = mask;
    return old;
}

void OPLL_set_quality(OPLL* o, int quality)
{
    krell_assert(quality == 0);
    o->quality = quality;
    make_rate_tables(o->rate_tables, o->clk, o->rate);
}

void OPLL_set_rate(OPLL* o, opll_uint rate)
{
    krell_assert(rate != 0);
    o->rate = rate;
    make_rate_tables(o->rate_tables, o->clk, o->rate);
}

int16_t OPLL_calc(OPLL* o)
{
    int16_t sample;
    calc_block(o, 1, &sample, 1);
    return sample;
}

void OPLL_calc_frames(OPLL* o, int16_t* out, int count)
{
    while (count > 0) {
        const int n = std::min(count, BLOCK);
        calc_block(o, n, out, 2);
        out += 2 * n;
        count -= n;
    }
}
