// YM2413 (OPLL) chip core: tables, instruments, register interface and sample generation.
// See Opll.h for the register, slot and fixed-point legend.
#include "Opll.h"

#include "krell_common.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

const double PI = 3.14159265358979323846;

const opll_uint NATIVE_RATE_MARK = 49716; // rate at which steps are used unscaled
const double DB_STEP = 0.1875; // level step, dB
const double EG_STEP = 0.375; // envelope step, dB
const opll_uint DB_MUTE = 256; // level index of silence
const opll_uint SINE_SIZE = 512;
const opll_uint PHASE_MASK = 0x3FFFF; // 18-bit phase
const opll_uint PHASE_SHIFT = 9; // phase >> 9 = sine index
const opll_uint EG_SHIFT = 15; // envelope counter >> 15 = 7-bit envelope
const opll_uint EG_END = 0x400000; // envelope counter at the end of the range
const opll_uint EG_MAX = 127; // quietest 7-bit envelope
const opll_uint LFO_MASK = 0xFFFF;
const opll_uint LFO_SHIFT = 8;
const opll_uint NOISE_FEEDBACK = 0x8003020;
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

inline void calc_phase(__OPLL_SLOT* s, opll_uint lfo_pm)
{
    if (s->patch->vib)
        s->phase += (s->phase_step * lfo_pm) >> 8;
    else
        s->phase += s->phase_step;
    s->phase &= PHASE_MASK;
    s->phase_out = s->phase >> PHASE_SHIFT;
}

// Sustain levels as envelope counters: 3 dB steps, 15 meaning 48 dB.
constexpr opll_uint sustain_level(opll_uint n)
{
    return n == 15 ? EG_END : (8 * n) << EG_SHIFT;
}

inline void calc_envelope(const OPLL* o, __OPLL_SLOT* s, opll_uint lfo_am)
{
    const __OPLL_PATCH& p = *s->patch;
    opll_uint e;
    switch (s->eg_state) {
    case OPLL_ATTACK:
        // Invariant: the counter stays below EG_END while attacking, so the index is < 128.
        krell_assert((s->eg_counter >> EG_SHIFT) < 128);
        e = o->tables->AR_ADJUST_TABLE[s->eg_counter >> EG_SHIFT];
        s->eg_counter += s->eg_step;
        // Reaching EG_END ends the attack (a step of EG_END or more cannot skip past it).
        if (s->eg_counter >= EG_END || p.ar == 15) {
            e = 0;
            s->eg_counter = 0;
            s->eg_state = OPLL_DECAY;
            update_eg(o, s);
        }
        break;
    case OPLL_DECAY: {
        e = s->eg_counter >> EG_SHIFT;
        s->eg_counter += s->eg_step;
        opll_uint sl = sustain_level(p.sl);
        if (s->eg_counter >= sl) {
            s->eg_counter = sl;
            s->eg_state = p.eg_type ? OPLL_SUSHOLD : OPLL_SUSTAIN;
            update_eg(o, s);
        }
        break;
    }
    case OPLL_SUSHOLD:
        e = s->eg_counter >> EG_SHIFT;
        if (!p.eg_type) {
            s->eg_state = OPLL_SUSTAIN;
            update_eg(o, s);
        }
        break;
    case OPLL_SUSTAIN:
    case OPLL_RELEASE:
        e = s->eg_counter >> EG_SHIFT;
        s->eg_counter += s->eg_step;
        if (e > EG_MAX) {
            s->eg_state = OPLL_FINISH;
            e = EG_MAX;
        }
        break;
    default:
        e = EG_MAX;
        break;
    }
    opll_uint v = 2 * (e + s->total_level);
    if (p.am)
        v += lfo_am;
    s->eg_out = v >= DB_MUTE ? DB_MUTE - 1 : v | 3;
}

// Amplitude of a level index at the slot's envelope; silent from level 255 on.
inline opll_int level(const OPLL_tables& t, const __OPLL_SLOT* s, opll_uint index)
{
    if (s->eg_out >= DB_MUTE - 1)
        return 0;
    return t.DB2LIN_TABLE[index + s->eg_out];
}

inline opll_int calc_mod(const OPLL_tables& t, __OPLL_SLOT* s)
{
    s->output[1] = s->output[0];
    opll_uint fb = s->patch->fb;
    if (fb != 0) {
        opll_int m = (s->feedback * 4) >> (7 - fb);
        s->output[0] = level(t, s, s->wave_table[(s->phase_out + opll_uint(m)) & (SINE_SIZE - 1)]);
    } else {
        s->output[0] = level(t, s, s->wave_table[s->phase_out]);
    }
    s->feedback = (s->output[1] + s->output[0]) >> 1;
    return s->feedback;
}

// The carrier's output is the average of this and the previous sample.
inline opll_int calc_car(const OPLL_tables& t, __OPLL_SLOT* s, opll_int fm)
{
    s->output[0] = level(t, s, s->wave_table[(s->phase_out + opll_uint(8 * fm)) & (SINE_SIZE - 1)]);
    s->output[1] = (s->output[1] + s->output[0]) >> 1;
    return s->output[1];
}

inline opll_int calc_tom(const OPLL_tables& t, const __OPLL_SLOT* s)
{
    return level(t, s, s->wave_table[s->phase_out]);
}

inline opll_uint bit(opll_uint v, int n)
{
    return (v >> n) & 1;
}

// Fixed levels of the drums: positive below 512, negative from 512; 16 = 3 dB, 64 = 12 dB,
// 80 = 15 dB, 128 = 24 dB down.
inline opll_int calc_snare(const OPLL_tables& t, const __OPLL_SLOT* s, opll_uint noise)
{
    if (bit(s->phase_out, 7))
        return level(t, s, noise ? 0 : 80);
    return level(t, s, noise ? 512 : 592);
}

inline opll_int calc_cymbal(const OPLL_tables& t, const __OPLL_SLOT* s, opll_uint hh)
{
    opll_uint own = s->phase_out;
    opll_uint x = ((bit(hh, 1) ^ bit(hh, 8)) | bit(hh, 2)) ^ (bit(own, 2) & (bit(own, 4) ^ 1));
    return level(t, s, x ? 528 : 16);
}

inline opll_int calc_hihat(const OPLL_tables& t, const __OPLL_SLOT* s, opll_uint cym, opll_uint noise)
{
    opll_uint own = s->phase_out;
    opll_uint x = ((bit(own, 1) ^ bit(own, 8)) | bit(own, 2)) ^ (bit(cym, 2) & (bit(cym, 4) ^ 1));
    if (x)
        return level(t, s, noise ? 576 : 640);
    return level(t, s, noise ? 64 : 128);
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
    const OPLL_tables& t = *o->tables;

    o->pm_phase = (o->pm_phase + o->rate_tables.pm_dphase) & LFO_MASK;
    o->am_phase = (o->am_phase + o->rate_tables.am_dphase) & LFO_MASK;
    o->lfo_am = t.amtable[o->am_phase >> LFO_SHIFT];
    o->lfo_pm = t.pmtable[o->pm_phase >> LFO_SHIFT];

    if (o->noise_seed & 1)
        o->noise_seed ^= NOISE_FEEDBACK;
    o->noise_seed >>= 1;

    // Local copies: the slot fields are of the same type, so every store to a slot would make
    // the compiler load these again.
    const opll_uint lfo_pm = o->lfo_pm;
    const opll_uint lfo_am = o->lfo_am;
    for (int i = 0; i < OPLL_SLOT_COUNT; i++) {
        calc_phase(&o->slots[i], lfo_pm);
        calc_envelope(o, &o->slots[i], lfo_am);
    }

    opll_int inst = 0;
    opll_int perc = 0;
    __OPLL_SLOT* s = o->slots;
    const opll_uint mask = o->mask;

    for (int c = 0; c < 6; c++)
        if (!(mask & (opll_uint(1) << c)) && s[2 * c + 1].eg_state != OPLL_FINISH)
            inst += calc_car(t, &s[2 * c + 1], calc_mod(t, &s[2 * c]));

    if (o->patch_number[6] <= 15) {
        if (!(mask & (1 << 6)) && s[13].eg_state != OPLL_FINISH)
            inst += calc_car(t, &s[13], calc_mod(t, &s[12]));
    } else {
        if (!(mask & OPLL_MASK_BD) && s[SLOT_BD2].eg_state != OPLL_FINISH)
            perc += calc_car(t, &s[SLOT_BD2], calc_mod(t, &s[SLOT_BD1]));
    }

    opll_uint noise = o->noise_seed & 1;
    if (o->patch_number[7] <= 15) {
        if (!(mask & (1 << 7)) && s[15].eg_state != OPLL_FINISH)
            inst += calc_car(t, &s[15], calc_mod(t, &s[14]));
    } else {
        if (!(mask & OPLL_MASK_HH) && s[SLOT_HH].eg_state != OPLL_FINISH)
            perc += calc_hihat(t, &s[SLOT_HH], s[SLOT_CYM].phase_out, noise);
        if (!(mask & OPLL_MASK_SD) && s[SLOT_SD].eg_state != OPLL_FINISH)
            perc -= calc_snare(t, &s[SLOT_SD], noise);
    }

    if (o->patch_number[8] <= 15) {
        if (!(mask & (1 << 8)) && s[17].eg_state != OPLL_FINISH)
            inst += calc_car(t, &s[17], calc_mod(t, &s[16]));
    } else {
        if (!(mask & OPLL_MASK_TOM) && s[SLOT_TOM].eg_state != OPLL_FINISH)
            perc += calc_tom(t, &s[SLOT_TOM]);
        if (!(mask & OPLL_MASK_CYM) && s[SLOT_CYM].eg_state != OPLL_FINISH)
            perc -= calc_cymbal(t, &s[SLOT_CYM], s[SLOT_HH].phase_out);
    }

    return int16_t(uint16_t(opll_uint((inst + 2 * perc) * 8)));
}
