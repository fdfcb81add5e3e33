// YM2612 (OPN2) FM synthesiser. Register legend and fixed-point formats: Ym2612_Impl.h.
#include "Ym2612_Emu.h"
#include "Ym2612_Impl.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

typedef Ym2612_Impl::slot_t slot_t;
typedef Ym2612_Impl::channel_t channel_t;
typedef Ym2612_Impl::tables_t tables_t;

const double PI = 3.14159265358979323846;

// Operator records in register order: op[0] = operator 1, op[1] = 3, op[2] = 2, op[3] = 4.
enum { OP1 = 0, OP3 = 1, OP2 = 2, OP4 = 3 };

enum {
    ENV_DECAY = Ym2612_Impl::ENV_DECAY,
    ENV_END = Ym2612_Impl::ENV_END,
    ENV_ATTACK = Ym2612_Impl::env_attack,
    ENV_DECAY_STAGE = Ym2612_Impl::env_decay,
    ENV_SUSTAIN = Ym2612_Impl::env_sustain,
    ENV_RELEASE = Ym2612_Impl::env_release,
};

const double ENV_STEP_DB = 96.0 / 4096; // 0.0234375 dB per attenuation step
const int TL_CUTOFF = 3328; // 78 dB: quieter than this is silence
const int TL_NEGATIVE = 12288; // TL_TAB offset of the negative half
const int ENV_INVERTED_LIMIT = 4095;
const int TIMER_STEP_MAX = 6; // samples per timer step

const int FKEY_TAB[16] = { 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3, 3, 3 };
const int LFO_AMS_TAB[4] = { 31, 4, 1, 0 };
const int LFO_FMS_TAB[8] = { 0, 1, 2, 3, 4, 6, 12, 24 };
const double LFO_FREQUENCIES[8] = { 3.98, 5.56, 6.02, 6.37, 6.88, 9.63, 48.1, 72.2 };

// Detune in F-number units for DT 0..3 by key code; DT 4..7 are the negatives.
const unsigned char DT_DEF_TAB[4][32] = {
    { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
    { 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8 },
    { 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16,
        16 },
    { 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22,
        22 },
};

// Clock cycles per sample over the chip's 144 cycles per sample, snapped to 1 when it is
// indistinguishable from it.
double rate_factor(double sample_rate, double clock_rate)
{
    double f = clock_rate / sample_rate / 144;
    if (std::fabs(f - 1) < 0.0000001)
        f = 1;
    return f;
}

// Amplitude for an attenuation index; the upper half carries the negative sign.
void build_tl_tab(tables_t& g)
{
    for (int i = 0; i < TL_NEGATIVE; i++) {
        int x = 0;
        if (i < TL_CUTOFF)
            x = int(double((1 << 28) - 1) / std::pow(10.0, ENV_STEP_DB * i / 20));
        g.TL_TAB[i] = x;
        g.TL_TAB[TL_NEGATIVE + i] = -x;
    }
}

// Sine as attenuation: |sin| in steps below full scale, plus TL_NEGATIVE where it is negative.
void build_sin_tab(tables_t& g)
{
    g.SIN_TAB[0] = g.SIN_TAB[2048] = TL_CUTOFF;
    for (int i = 1; i <= 1024; i++) {
        double x = std::sin(2 * PI * i / 4096);
        int j = int(20 * std::log10(1 / x) / ENV_STEP_DB);
        if (j > TL_CUTOFF)
            j = TL_CUTOFF;
        g.SIN_TAB[i] = g.SIN_TAB[2048 - i] = short(j);
        g.SIN_TAB[2048 + i] = g.SIN_TAB[4096 - i] = short(TL_NEGATIVE + j);
    }
}

// LFO tremolo depth (0 .. 11.8 dB in attenuation steps) and vibrato (+-511) over one period.
void build_lfo_tabs(tables_t& g)
{
    for (int i = 0; i < 1024; i++) {
        double x = std::sin(2 * PI * i / 1024);
        g.LFO_ENV_TAB[i] = short((1 + x) / 2 * 11.8 / ENV_STEP_DB);
        g.LFO_FREQ_TAB[i] = short(x * 511);
    }
}

// Attenuation for an envelope index: the attack curve, then the linear decay line, then the
// finished-envelope value at 8192.
void build_env_tab(tables_t& g)
{
    for (int i = 0; i < 4096; i++) {
        g.ENV_TAB[i] = short(std::pow(double(4095 - i) / 4096, 8) * 4096);
        g.ENV_TAB[4096 + i] = short(i);
    }
    for (int i = 8192; i < 8200; i++)
        g.ENV_TAB[i] = 0;
    g.ENV_TAB[8192] = 4095;
}

// Attack counter position whose attenuation is the given one (inverse of the attack curve).
void build_decay_to_attack(tables_t& g)
{
    int j = 4095;
    for (int i = 0; i < 4096; i++) {
        while (j > 0 && g.ENV_TAB[j] < i)
            j--;
        g.DECAY_TO_ATTACK[i] = unsigned(j) << 16;
    }
}

// Sustain levels in 3 dB steps on the decay line; the last is silence.
void build_sl_tab(tables_t& g)
{
    for (int i = 0; i < 15; i++)
        g.SL_TAB[i] = (unsigned(i * 128) << 16) + ENV_DECAY;
    g.SL_TAB[15] = (4095u << 16) + ENV_DECAY;
}

// Phase increment per sample for an F-number at block 7.
void build_finc_tab(tables_t& g, double f)
{
    for (int i = 0; i < 2048; i++)
        g.FINC_TAB[i] = unsigned(i * f * 4096 / 2);
}

// Envelope increments per sample for rates 0..63 (4 steps per octave), padded for key scaling.
void build_rate_tabs(tables_t& g, double f)
{
    for (int i = 0; i < 4; i++)
        g.AR_TAB[i] = g.DR_TAB[i] = 0;
    for (int i = 0; i < 60; i++) {
        double x = f * (1 + (i & 3) * 0.25) * double(1 << (i >> 2)) * double(1 << 28);
        g.AR_TAB[i + 4] = unsigned(x / 399128);
        g.DR_TAB[i + 4] = unsigned(x / 5514396);
    }
    for (int i = 64; i < 96; i++) {
        g.AR_TAB[i] = g.AR_TAB[63];
        g.DR_TAB[i] = g.DR_TAB[63];
    }
    for (int i = 96; i < 128; i++)
        g.AR_TAB[i] = 0;
    for (int i = 0; i < 32; i++)
        g.NULL_RATE[i] = 0;
}

// Detune in phase units per key code.
void build_dt_tab(tables_t& g, double f)
{
    for (int d = 0; d < 4; d++) {
        for (int k = 0; k < 32; k++) {
            double y = DT_DEF_TAB[d][k] * f * 32;
            g.DT_TAB[d][k] = int(y);
            g.DT_TAB[d + 4][k] = int(-y);
        }
    }
}

// LFO counter increment per sample for the eight LFO frequencies.
void build_lfo_inc_tab(tables_t& g, double sample_rate)
{
    for (int n = 0; n < 8; n++)
        g.LFO_INC_TAB[n] = int(unsigned(LFO_FREQUENCIES[n] * (1 << 28) / sample_rate));
}

void set_ssg_inversion(slot_t& sl, int mode)
{
    sl.ssg_mode = mode;
    if (mode & 4) {
        sl.env_invert = ENV_INVERTED_LIMIT;
        sl.env_limit = ENV_INVERTED_LIMIT;
    } else {
        sl.env_invert = 0;
        sl.env_limit = INT_MAX;
    }
}

// The envelope counter reached env_next: move to the next stage.
__attribute__((noinline)) void env_stage_end(slot_t& sl)
{
    switch (sl.env_stage) {
    case ENV_ATTACK:
        sl.env_pos = ENV_DECAY;
        sl.env_step = sl.decay_step;
        sl.env_next = sl.sl_env;
        sl.env_stage = ENV_DECAY_STAGE;
        return;
    case ENV_DECAY_STAGE:
        sl.env_pos = sl.sl_env;
        sl.env_step = sl.sustain_step;
        sl.env_next = ENV_END;
        sl.env_stage = ENV_SUSTAIN;
        return;
    case ENV_SUSTAIN:
        if (sl.ssg_mode & 8) {
            int hold = sl.ssg_mode & 1;
            if (!hold) {
                sl.env_pos = 0;
                sl.env_step = sl.attack_step;
                sl.env_next = ENV_DECAY;
                sl.env_stage = ENV_ATTACK;
            }
            set_ssg_inversion(sl, (sl.ssg_mode & 2) ? 4 : 0);
            if (!hold)
                return;
        }
        break;
    default:
        break;
    }
    // Finished: the counter parks at ENV_END; the stage value stays as it was.
    sl.env_pos = ENV_END;
    sl.env_step = 0;
    sl.env_next = ENV_END + 1;
}

// Operator output at phase x (12.14) and attenuation index e.
// Both parts of the index are below 2^15, so they are added unsigned: no widening of a signed
// sum on the way to the address.
inline int op_out(const tables_t& g, unsigned x, unsigned e)
{
    return g.TL_TAB[unsigned(uint16_t(g.SIN_TAB[(x >> 14) & 4095])) + e];
}

// Phase advance for an increment scaled by the vibrato factor f (256 = none). Kept wide so
// that the advance equals the increment exactly when f is 256, whatever its size or sign.
inline unsigned phase_advance(int phase_step, int f)
{
    return unsigned((int64_t(phase_step) * f) >> 8);
}

// ---- Sample generation ----
//
// A run renders in blocks of samples, in passes: the LFO for the block; then for each operator
// its attenuation at every sample (the envelope generator, which depends on nothing but the
// operator); then operator 1 with its feedback, of all channels side by side (each one's chain
// of lookups from sample to sample overlaps with the others'); then, channel by channel, the
// other three operators connected as the algorithm says, hearing operator 1's output of the
// sample before, and their phases advanced. The channels of a run are chosen once (muted,
// replaced by the DAC or silent), whatever the number of blocks.

const int BLOCK = 64; // samples per block

// The LFO over a block: the tremolo value and the vibrato table value of each sample.
struct lfo_block {
    // The tremolo value shifted right by the operator's AMS shift, for the shifts it can have
    // below 31 (0, 1 and 4; rows 2 and 3 stay unused), in the levels' width so that it adds to
    // them eight at a time.
    uint16_t am[5][BLOCK + 8];
    int freq[BLOCK];
};

// The levels of a stretch are stored 8 at a time, up to 7 past its end (later stretches overwrite
// them): short stretches then cost one store each.
const int LEVEL_SPAN = 8;

inline void store_levels(uint16_t* level, int from, int to, int base)
{
    uint16_t span[LEVEL_SPAN];
    for (int m = 0; m < LEVEL_SPAN; m++)
        span[m] = uint16_t(base);
    for (int j = from; j < to; j += LEVEL_SPAN)
        std::memcpy(level + j, span, sizeof span);
}

inline void store_levels(uint16_t* level, int from, int to, int base, const uint16_t* am)
{
    for (int j = from; j < to; j += LEVEL_SPAN) {
        uint16_t span[LEVEL_SPAN];
        std::memcpy(span, am + j, sizeof span);
        for (int m = 0; m < LEVEL_SPAN; m++)
            span[m] = uint16_t(span[m] + base);
        std::memcpy(level + j, span, sizeof span);
    }
}

// One channel over a block, operators in op[] order.
struct channel_block {
    uint16_t level[4][BLOCK + LEVEL_SPAN]; // each operator's attenuation index at the sample (below 8448)
    int vibrato[BLOCK]; // the channel's vibrato factor of each sample
    bool has_vibrato; // false: 256 throughout
    unsigned phase1[BLOCK]; // operator 1's phase at each sample
    int fb_shift; // operator 1's feedback shift
    // Operator 1's outputs: [0] and [1] the previous and the newest from before the block,
    // [i + 2] that of sample i.
    int out1[BLOCK + 2];
};

// Samples from now on whose envelope advance stays below env_next, at most `most`.
inline int samples_before_stage_end(const slot_t& sl, int most)
{
    const int64_t room = int64_t(sl.env_next) - sl.env_pos;
    const int64_t step = sl.env_step;
    if (step >= room)
        return 0;
    if (step <= 0)
        return most;
    const int64_t k = (room + step - 1) / step - 1;
    return k < most ? int(k) : most;
}

// Samples from now on whose envelope counter keeps its table index (env_pos >> 16).
inline int samples_on_index(const slot_t& sl, int most)
{
    if (sl.env_step == 0)
        return most;
    if (sl.env_step < 0)
        return 1;
    const int64_t room = ((int64_t(sl.env_pos >> 16) + 1) << 16) - sl.env_pos;
    const int64_t k = (room + sl.env_step - 1) / sl.env_step;
    return k < most ? int(k) : most;
}

// Attenuation index of an operator at the envelope counter's table index, before the tremolo:
// envelope plus total level, inverted for SSG-EG and 0 past its limit. *zero tells that the
// index is 0 whatever the tremolo.
inline int envelope_level(const tables_t& g, const slot_t& sl, bool* zero)
{
    const int t = g.ENV_TAB[sl.env_pos >> 16] + sl.tl_env;
    *zero = t >= sl.env_limit;
    return *zero ? 0 : (t ^ sl.env_invert);
}

// Envelope generator: the operator's attenuation index at each of n samples (envelope through its
// table, total level, SSG-EG inversion, tremolo), the counter advancing after each sample and
// moving on to the next stage where it reaches env_next. The index stays the same for stretches
// of samples, which are filled at once.
void operator_levels(const tables_t& g, slot_t& sl, const lfo_block& lfo, int n, uint16_t* level)
{
    const bool tremolo = sl.am_shift < 31; // a shift of 31 leaves nothing of the LFO's value
    const uint16_t* am = tremolo ? lfo.am[sl.am_shift] : nullptr;
    int i = 0;
    while (i < n) {
        int plain = samples_before_stage_end(sl, n - i);
        while (plain > 0) {
            const int k = samples_on_index(sl, plain);
            bool zero;
            const int base = envelope_level(g, sl, &zero);
            if (zero || !tremolo)
                store_levels(level, i, i + k, base);
            else
                store_levels(level, i, i + k, base, am);
            sl.env_pos += k * sl.env_step;
            i += k;
            plain -= k;
        }
        if (i < n) { // the sample whose advance ends the stage
            bool zero;
            const int base = envelope_level(g, sl, &zero);
            level[i] = uint16_t(zero ? 0 : tremolo ? base + am[i] : base);
            sl.env_pos += sl.env_step;
            env_stage_end(sl);
            i++;
        }
    }
}

// Operator 1 of N channels over n samples, side by side: its feedback makes a chain of lookups
// from one sample to the next, and the chains of several channels overlap in the processor. Its
// phases are ready in the blocks; only the newest outputs stay in registers.
template <int N> void operator1_outputs(const tables_t& g, channel_block* b, int n)
{
    int newest[N];
    for (int j = 0; j < N; j++)
        newest[j] = b[j].out1[1];
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < N; j++) {
            const unsigned feedback = unsigned((newest[j] + b[j].out1[i]) >> b[j].fb_shift);
            const int out = op_out(g, b[j].phase1[i] + feedback, b[j].level[OP1][i]);
            b[j].out1[i + 2] = out;
            newest[j] = out;
        }
    }
}

typedef void (*operator1_outputs_t)(const tables_t&, channel_block*, int);

const operator1_outputs_t OPERATOR1_OUTPUTS[7] = {
    nullptr,
    &operator1_outputs<1>,
    &operator1_outputs<2>,
    &operator1_outputs<3>,
    &operator1_outputs<4>,
    &operator1_outputs<5>,
    &operator1_outputs<6>,
};

// The operators tested for silence: a channel whose carriers have all finished renders nothing
// in a run and does not advance.
bool channel_silent(const channel_t& ch)
{
    int not_end = ch.op[OP4].env_pos - ENV_END;
    if (ch.algorithm == 7)
        not_end |= ch.op[OP1].env_pos - ENV_END;
    if (ch.algorithm >= 5)
        not_end |= ch.op[OP3].env_pos - ENV_END;
    if (ch.algorithm >= 4)
        not_end |= ch.op[OP2].env_pos - ENV_END;
    return !not_end;
}

} // namespace

// The channel's value from its operators for n samples, connected as `algorithm` says, added
// into sum.
template <int algorithm> struct ym2612_update_chan {
    static void func(const tables_t& g, channel_t& ch, const channel_block& b, int* sum, int n);

    // vibrato: each sample's vibrato factor, or null (256 throughout: the phases simply advance
    // by their steps).
    template <bool vibrato>
    static void render(
        const tables_t& g, channel_t& ch, const channel_block& b, const int* f, int* sum, int n);
};

template <int algorithm>
void ym2612_update_chan<algorithm>::func(
    const tables_t& g, channel_t& ch, const channel_block& b, int* sum, int n)
{
    if (b.has_vibrato)
        render<true>(g, ch, b, b.vibrato, sum, n);
    else
        render<false>(g, ch, b, nullptr, sum, n);
}

template <int algorithm>
template <bool vibrato>
void ym2612_update_chan<algorithm>::render(
    const tables_t& g, channel_t& ch, const channel_block& b, const int* f, int* sum, int n)
{
    slot_t& s2 = ch.op[OP2];
    slot_t& s3 = ch.op[OP3];
    slot_t& s4 = ch.op[OP4];
    unsigned p2 = unsigned(s2.phase);
    unsigned p3 = unsigned(s3.phase);
    unsigned p4 = unsigned(s4.phase);
    const int step2 = s2.phase_step;
    const int step3 = s3.phase_step;
    const int step4 = s4.phase_step;
#pragma GCC unroll 2
    for (int i = 0; i < n; i++) {
        const int o1 = b.out1[i + 1]; // operator 1's output of the sample before
        const unsigned m1 = unsigned(o1);

        const unsigned e2 = b.level[OP2][i], e3 = b.level[OP3][i], e4 = b.level[OP4][i];

        int v;
        switch (algorithm) {
        case 0:
            v = op_out(g, p4 + unsigned(op_out(g, p3 + unsigned(op_out(g, p2 + m1, e2)), e3)), e4);
            break;
        case 1:
            v = op_out(g, p4 + unsigned(op_out(g, p3 + m1 + unsigned(op_out(g, p2, e2)), e3)), e4);
            break;
        case 2:
            v = op_out(g, p4 + m1 + unsigned(op_out(g, p3 + unsigned(op_out(g, p2, e2)), e3)), e4);
            break;
        case 3:
            v = op_out(g, p4 + unsigned(op_out(g, p2 + m1, e2)) + unsigned(op_out(g, p3, e3)), e4);
            break;
        case 4:
            v = op_out(g, p4 + unsigned(op_out(g, p3, e3)), e4) + op_out(g, p2 + m1, e2);
            break;
        case 5:
            v = op_out(g, p4 + m1, e4) + op_out(g, p2 + m1, e2) + op_out(g, p3 + m1, e3);
            break;
        case 6:
            v = op_out(g, p4, e4) + op_out(g, p2 + m1, e2) + op_out(g, p3, e3);
            break;
        default:
            v = op_out(g, p4, e4) + op_out(g, p2, e2) + op_out(g, p3, e3) + o1;
            break;
        }
        sum[i] += v >> 16;

        // Phase generator.
        if (vibrato) {
            p2 += phase_advance(step2, f[i]);
            p3 += phase_advance(step3, f[i]);
            p4 += phase_advance(step4, f[i]);
        } else {
            p2 += unsigned(step2);
            p3 += unsigned(step3);
            p4 += unsigned(step4);
        }
    }
    s2.phase = int(p2);
    s3.phase = int(p3);
    s4.phase = int(p4);
}

namespace {

typedef void (*update_chan_t)(const tables_t&, channel_t&, const channel_block&, int*, int);

const update_chan_t UPDATE_CHAN[8] = {
    &ym2612_update_chan<0>::func,
    &ym2612_update_chan<1>::func,
    &ym2612_update_chan<2>::func,
    &ym2612_update_chan<3>::func,
    &ym2612_update_chan<4>::func,
    &ym2612_update_chan<5>::func,
    &ym2612_update_chan<6>::func,
    &ym2612_update_chan<7>::func,
};

// The LFO at samples [start, start + n) of a run: sample i sees the counter i + 1 steps on.
void lfo_values(const tables_t& g, int start, int n, lfo_block& lfo)
{
    const unsigned step = unsigned(g.lfo_step);
    unsigned pos = unsigned(g.lfo_count) + step * unsigned(start + 1);
    for (int i = 0; i < n; i++) {
        const int index = int(pos >> 18) & 1023;
        const int am = g.LFO_ENV_TAB[index];
        lfo.am[0][i] = uint16_t(am);
        lfo.am[1][i] = uint16_t(am >> 1);
        lfo.am[4][i] = uint16_t(am >> 4);
        lfo.freq[i] = g.LFO_FREQ_TAB[index];
        pos += step;
    }
}

// The channels' values over a block, by where they sound: a channel heard on both sides adds
// into `both`, one heard on one side into `left` or `right`. They reach the 16-bit output at the
// end of the block, wrapping there as they would one channel at a time.
struct block_sums {
    int both[BLOCK];
    int left[BLOCK];
    int right[BLOCK];
    int nowhere[BLOCK]; // what a channel heard on neither side adds: never read

    int* for_channel(const channel_t& ch)
    {
        if (ch.left_mask && ch.right_mask)
            return both;
        if (ch.left_mask)
            return left;
        if (ch.right_mask)
            return right;
        return nowhere; // heard nowhere: the channel still advances
    }
};

// A channel's operator levels, vibrato and operator 1 phases over n samples of a block.
void channel_levels(const tables_t& g, channel_t& c, const lfo_block& lfo, int n, channel_block& b)
{
    // The vibrato factor of each sample; without vibrato it is 256 throughout and the phase
    // simply advances by its step.
    b.has_vibrato = false;
    if (c.fms != 0) {
        for (int i = 0; i < n; i++) {
            b.vibrato[i] = ((lfo.freq[i] * c.fms) >> 10) + 256;
            b.has_vibrato |= b.vibrato[i] != 256;
        }
    }
    for (int op = 0; op < 4; op++)
        operator_levels(g, c.op[op], lfo, n, b.level[op]);

    // Operator 1's phase generator, ahead of its outputs.
    slot_t& s1 = c.op[OP1];
    unsigned phase = unsigned(s1.phase);
    const int step = s1.phase_step;
    if (b.has_vibrato) {
        for (int i = 0; i < n; i++) {
            b.phase1[i] = phase;
            phase += phase_advance(step, b.vibrato[i]);
        }
    } else {
        for (int i = 0; i < n; i++) {
            b.phase1[i] = phase;
            phase += unsigned(step);
        }
    }
    s1.phase = int(phase);
    b.fb_shift = c.fb_shift;
    b.out1[0] = c.op1_out[1];
    b.out1[1] = c.op1_out[0];
}

} // namespace

// Ym2612_Impl

void Ym2612_Impl::set_rate(double sample_rate, double clock_rate)
{
    krell_assert(sample_rate);
    krell_assert(clock_rate > sample_rate);

    std::memset(&YM2612, 0, sizeof YM2612);

    double f = rate_factor(sample_rate, clock_rate);
    YM2612.timer_base = int(f * 4096);

    build_tl_tab(g);
    build_sin_tab(g);
    build_lfo_tabs(g);
    build_env_tab(g);
    build_decay_to_attack(g);
    build_sl_tab(g);
    build_finc_tab(g, f);
    build_rate_tabs(g, f);
    build_dt_tab(g, f);
    build_lfo_inc_tab(g, sample_rate);

    reset();
}

void Ym2612_Impl::reset()
{
    g.lfo_count = 0;
    YM2612.status = 0;
    YM2612.timer_a = 0;
    YM2612.timer_a_load = 0;
    YM2612.timer_a_count = 0;
    YM2612.timer_b = 0;
    YM2612.timer_b_load = 0;
    YM2612.timer_b_count = 0;
    YM2612.dac = 0;

    for (channel_t& ch : YM2612.channels) {
        ch.left_mask = ~0;
        ch.right_mask = ~0;
        ch.algorithm = 0;
        ch.fb_shift = 31;
        ch.fms = 0;
        ch.ams = 0;
        ch.op1_out[0] = ch.op1_out[1] = 0;
        for (int j = 0; j < 4; j++) {
            ch.fnum[j] = 0;
            ch.block[j] = 0;
            ch.key_code[j] = 0;
        }
        for (slot_t& sl : ch.op) {
            sl.phase = 0;
            sl.phase_step = 0;
            sl.env_pos = ENV_END;
            sl.env_step = 0;
            sl.env_next = 0;
            sl.env_stage = ENV_RELEASE;
            sl.keyon_mask = 0;
        }
    }

    for (int bank = 0; bank < 2; bank++)
        for (int addr = 0; addr < 256; addr++)
            YM2612.regs[bank][addr] = -1;

    // With every shadow at -1, each of these writes takes effect.
    for (int addr = 0xB6; addr >= 0xB4; addr--) {
        write0(addr, 0xC0);
        write1(addr, 0xC0);
    }
    for (int addr = 0xB2; addr >= 0x22; addr--) {
        write0(addr, 0);
        write1(addr, 0);
    }
    write0(0x2A, 0x80);
}

void Ym2612_Impl::write0(int addr, int data)
{
    if (addr < 0x30) {
        YM2612.regs[0][addr] = data;
        write_global(addr, data);
        return;
    }
    if (YM2612.regs[0][addr] == data)
        return;
    YM2612.regs[0][addr] = data;
    if (addr < 0xA0)
        write_slot(0, addr, data);
    else
        write_channel(0, addr, data);
}

void Ym2612_Impl::write1(int addr, int data)
{
    if (addr < 0x30 || YM2612.regs[1][addr] == data)
        return;
    YM2612.regs[1][addr] = data;
    if (addr < 0xA0)
        write_slot(1, addr, data);
    else
        write_channel(1, addr, data);
}

void Ym2612_Impl::write_global(int addr, int data)
{
    state_t& s = YM2612;
    switch (addr) {
    case 0x22:
        if (data & 8) {
            g.lfo_step = g.LFO_INC_TAB[data & 7];
        } else {
            g.lfo_step = 0;
            g.lfo_count = 0;
        }
        break;

    case 0x24:
    case 0x25: {
        if (addr == 0x24)
            s.timer_a = (s.timer_a & 3) | (data << 2);
        else
            s.timer_a = (s.timer_a & 0x3FC) | (data & 3);
        int load = (1024 - s.timer_a) << 12;
        if (load != s.timer_a_load)
            s.timer_a_load = s.timer_a_count = load;
        break;
    }

    case 0x26: {
        s.timer_b = data;
        int load = (256 - data) << 16;
        if (load != s.timer_b_load)
            s.timer_b_load = s.timer_b_count = load;
        break;
    }

    case 0x27:
        if ((data ^ s.mode) & 0x40)
            s.channels[2].op[OP1].phase_step = -1;
        s.status &= (~data >> 4) & (data >> 2);
        s.mode = data;
        break;

    case 0x28: {
        int n = data & 3;
        if (n == 3)
            return;
        if (data & 4)
            n += 3;
        channel_t& ch = s.channels[n];
        static const int keyed_op[4] = { OP1, OP2, OP3, OP4 }; // bits 4..7
        for (int bit = 0; bit < 4; bit++) {
            if (data & (0x10 << bit))
                key_on(ch, keyed_op[bit]);
            else
                key_off(ch, keyed_op[bit]);
        }
        break;
    }

    case 0x2B:
        s.dac = data & 0x80;
        break;

    default:
        break;
    }
}

void Ym2612_Impl::write_slot(int bank, int addr, int data)
{
    int n = addr & 3;
    if (n == 3)
        return;
    channel_t& ch = YM2612.channels[n + 3 * bank];
    slot_t& sl = ch.op[(addr >> 2) & 3];

    switch (addr & 0xF0) {
    case 0x30:
        sl.mul = (data & 15) * 2;
        if (!sl.mul)
            sl.mul = 1;
        sl.detune = g.DT_TAB[(data >> 4) & 7];
        ch.op[OP1].phase_step = -1;
        break;

    case 0x40:
        sl.tl = data & 127;
        sl.tl_env = sl.tl << 5;
        break;

    case 0x50:
        sl.ks_shift = 3 - (data >> 6);
        ch.op[OP1].phase_step = -1;
        sl.ar_rate = (data & 31) ? &g.AR_TAB[(data & 31) * 2] : g.NULL_RATE;
        sl.attack_step = int(sl.ar_rate[sl.ks_index]);
        if (sl.env_stage == ENV_ATTACK)
            sl.env_step = sl.attack_step;
        break;

    case 0x60:
        sl.am_on = data & 0x80;
        sl.am_shift = sl.am_on ? ch.ams : 31;
        sl.d1r_rate = (data & 31) ? &g.DR_TAB[(data & 31) * 2] : g.NULL_RATE;
        sl.decay_step = int(sl.d1r_rate[sl.ks_index]);
        if (sl.env_stage == ENV_DECAY_STAGE)
            sl.env_step = sl.decay_step;
        break;

    case 0x70:
        sl.d2r_rate = (data & 31) ? &g.DR_TAB[(data & 31) * 2] : g.NULL_RATE;
        sl.sustain_step = int(sl.d2r_rate[sl.ks_index]);
        if (sl.env_stage == ENV_SUSTAIN && sl.env_pos < ENV_END)
            sl.env_step = sl.sustain_step;
        break;

    case 0x80:
        sl.sl_env = int(g.SL_TAB[data >> 4]);
        sl.rr_rate = &g.DR_TAB[(data & 15) * 4 + 2];
        sl.release_step = int(sl.rr_rate[sl.ks_index]);
        if (sl.env_stage == ENV_RELEASE && sl.env_pos < ENV_END)
            sl.env_step = sl.release_step;
        break;

    case 0x90:
        set_ssg_inversion(sl, (data & 8) ? (data & 15) : 0);
        break;

    default:
        break;
    }
}

void Ym2612_Impl::write_channel(int bank, int addr, int data)
{
    int n = addr & 3;
    if (n == 3)
        return;
    channel_t& ch = YM2612.channels[n + 3 * bank];

    switch (addr & 0xFC) {
    case 0xA0:
        ch.fnum[0] = (ch.fnum[0] & 0x700) + data;
        ch.key_code[0] = (ch.block[0] << 2) | FKEY_TAB[ch.fnum[0] >> 7];
        ch.op[OP1].phase_step = -1;
        break;

    case 0xA4:
        ch.fnum[0] = (ch.fnum[0] & 0xFF) + ((data & 7) << 8);
        ch.block[0] = (data >> 3) & 7;
        ch.key_code[0] = (ch.block[0] << 2) | FKEY_TAB[ch.fnum[0] >> 7];
        ch.op[OP1].phase_step = -1;
        break;

    case 0xA8:
    case 0xAC: {
        if (bank != 0)
            break;
        channel_t& ch3 = YM2612.channels[2];
        int e = n + 1;
        if ((addr & 0xFC) == 0xA8) {
            ch3.fnum[e] = (ch3.fnum[e] & 0x700) + data;
        } else {
            ch3.fnum[e] = (ch3.fnum[e] & 0xFF) + ((data & 7) << 8);
            ch3.block[e] = (data >> 3) & 7;
        }
        ch3.key_code[e] = (ch3.block[e] << 2) | FKEY_TAB[ch3.fnum[e] >> 7];
        ch3.op[OP1].phase_step = -1;
        break;
    }

    case 0xB0:
        if ((data & 7) != ch.algorithm) {
            ch.algorithm = data & 7;
            for (slot_t& sl : ch.op)
                sl.keyon_mask = 0;
        }
        ch.fb_shift = 9 - ((data >> 3) & 7);
        break;

    case 0xB4:
        ch.left_mask = (data & 0x80) ? ~0 : 0;
        ch.right_mask = (data & 0x40) ? ~0 : 0;
        ch.ams = LFO_AMS_TAB[(data >> 4) & 3];
        ch.fms = LFO_FMS_TAB[data & 7];
        for (slot_t& sl : ch.op)
            sl.am_shift = sl.am_on ? ch.ams : 31;
        break;

    default:
        break;
    }
}

void Ym2612_Impl::key_on(channel_t& ch, int op)
{
    slot_t& sl = ch.op[op];
    if (sl.env_stage != ENV_RELEASE)
        return;
    sl.phase = 0;
    // Restart the attack at the attenuation the operator had (or at 0 after a reset or a
    // change of algorithm).
    sl.env_pos = int(g.DECAY_TO_ATTACK[g.ENV_TAB[sl.env_pos >> 16]]) & sl.keyon_mask;
    sl.keyon_mask = ~0;
    sl.env_step = sl.attack_step;
    sl.env_next = ENV_DECAY;
    sl.env_stage = ENV_ATTACK;
}

void Ym2612_Impl::key_off(channel_t& ch, int op)
{
    slot_t& sl = ch.op[op];
    if (sl.env_stage == ENV_RELEASE)
        return;
    if (sl.env_pos < ENV_DECAY) // still in attack: same attenuation on the decay line
        sl.env_pos = (g.ENV_TAB[sl.env_pos >> 16] << 16) + ENV_DECAY;
    sl.env_step = sl.release_step;
    sl.env_next = ENV_END;
    sl.env_stage = ENV_RELEASE;
}

void Ym2612_Impl::run_timers(int pair_count)
{
    state_t& s = YM2612;
    int remain = pair_count;
    do {
        int n = remain < TIMER_STEP_MAX ? remain : TIMER_STEP_MAX;
        remain -= n;
        int step = n * s.timer_base;

        if (s.mode & 1) {
            s.timer_a_count -= step;
            if (s.timer_a_count <= 0) {
                s.status |= (s.mode >> 2) & 1;
                // A load shorter than one step overflows more than once per step; adding it
                // until the count is positive again (loads are never 0) keeps it from running away.
                do
                    s.timer_a_count += s.timer_a_load;
                while (s.timer_a_count <= 0);
                if (s.mode & 0x80) { // CSM: timer A keys on all of channel 3
                    channel_t& ch = s.channels[2];
                    for (int op = 0; op < 4; op++)
                        key_on(ch, op);
                }
            }
        }
        if (s.mode & 2) {
            s.timer_b_count -= step;
            if (s.timer_b_count <= 0) {
                s.status |= (s.mode >> 2) & 2;
                do
                    s.timer_b_count += s.timer_b_load;
                while (s.timer_b_count <= 0);
            }
        }
    } while (remain > 0);
}

void Ym2612_Impl::update_frequencies(int channel)
{
    channel_t& ch = YM2612.channels[channel];
    // Channel 3 in special mode takes each operator's frequency from its own entry:
    // op[0..3] follow entries 2, 1, 3, 0.
    int e = (channel == 2 && (YM2612.mode & 0x40)) ? 2 : 0;
    for (slot_t& sl : ch.op) {
        unsigned step = g.FINC_TAB[ch.fnum[e]] >> (7 - ch.block[e]);
        sl.phase_step = int((step + unsigned(sl.detune[ch.key_code[e]])) * unsigned(sl.mul));

        int k = ch.key_code[e] >> sl.ks_shift;
        if (k != sl.ks_index) {
            sl.ks_index = k;
            sl.attack_step = int(sl.ar_rate[k]);
            sl.decay_step = int(sl.d1r_rate[k]);
            sl.sustain_step = int(sl.d2r_rate[k]);
            sl.release_step = int(sl.rr_rate[k]);
            switch (sl.env_stage) {
            case ENV_ATTACK:
                sl.env_step = sl.attack_step;
                break;
            case ENV_DECAY_STAGE:
                sl.env_step = sl.decay_step;
                break;
            case ENV_SUSTAIN:
                if (sl.env_pos < ENV_END)
                    sl.env_step = sl.sustain_step;
                break;
            default:
                if (sl.env_pos < ENV_END)
                    sl.env_step = sl.release_step;
                break;
            }
        }

        if (e)
            e = (e ^ 2) ^ (e >> 1);
    }
}

void Ym2612_Impl::run(int pair_count, short* out)
{
    if (pair_count <= 0)
        return;

    if (YM2612.mode & 3)
        run_timers(pair_count);

    for (int c = 0; c < 6; c++)
        if (YM2612.channels[c].op[OP1].phase_step == -1)
            update_frequencies(c);

    channel_t* active[6];
    int count = 0;
    for (int c = 0; c < 6; c++) {
        if (mute_mask & (1 << c))
            continue;
        if (c == 5 && YM2612.dac) // the DAC replaces channel 6
            continue;
        if (!channel_silent(YM2612.channels[c]))
            active[count++] = &YM2612.channels[c];
    }

    // The LFO's values are looked up only for a run where a channel hears them.
    bool lfo_heard = false;
    for (int c = 0; c < count; c++) {
        lfo_heard |= active[c]->fms != 0;
        for (const slot_t& sl : active[c]->op)
            lfo_heard |= sl.am_shift < 31;
    }

    if (count > 0) {
        lfo_block lfo = {}; // whole: the tremolo rows are read 8 at a time, past n
        block_sums sums;
        for (int start = 0; start < pair_count; start += BLOCK) {
            const int n = pair_count - start < BLOCK ? pair_count - start : BLOCK;
            if (lfo_heard)
                lfo_values(g, start, n, lfo);
            // All of each array, whatever n: one clearing of a fixed size rather than three.
            for (int i = 0; i < BLOCK; i++)
                sums.both[i] = sums.left[i] = sums.right[i] = 0;
            channel_block blocks[6];
            for (int c = 0; c < count; c++)
                channel_levels(g, *active[c], lfo, n, blocks[c]);
            OPERATOR1_OUTPUTS[count](g, blocks, n);
            for (int c = 0; c < count; c++) {
                active[c]->op1_out[0] = blocks[c].out1[n + 1];
                active[c]->op1_out[1] = blocks[c].out1[n];
            }
            for (int c = 0; c < count; c++)
                UPDATE_CHAN[active[c]->algorithm](g, *active[c], blocks[c], sums.for_channel(*active[c]), n);
            short* buf = out + 2 * start;
            for (int i = 0; i < n; i++) {
                buf[2 * i] = short(buf[2 * i] + sums.both[i] + sums.left[i]);
                buf[2 * i + 1] = short(buf[2 * i + 1] + sums.both[i] + sums.right[i]);
            }
        }
    }

    g.lfo_count = int(unsigned(g.lfo_count) + unsigned(g.lfo_step) * unsigned(pair_count));
}

// Ym2612_Emu

Ym2612_Emu::~Ym2612_Emu()
{
    delete impl;
}

krell_err_t Ym2612_Emu::set_rate(double sample_rate, double clock_rate)
{
    if (!impl) {
        impl = new (std::nothrow) Ym2612_Impl;
        if (!impl)
            return "Out of memory";
    }
    impl->set_rate(sample_rate, clock_rate);
    return nullptr;
}

void Ym2612_Emu::reset()
{
    krell_assert(impl);
    impl->reset();
}

void Ym2612_Emu::mute_voices(int mask)
{
    krell_assert(impl);
    impl->mute_mask = mask;
}

void Ym2612_Emu::write0(int addr, int data)
{
    krell_assert(impl);
    // The assertion texts stay as the contract spells them.
    // clang-format off
    krell_assert((unsigned) addr <= 0xFF);
    krell_assert((unsigned) data <= 0xFF);
    // clang-format on
    impl->write0(addr, data);
}

void Ym2612_Emu::write1(int addr, int data)
{
    krell_assert(impl);
    // The assertion texts stay as the contract spells them.
    // clang-format off
    krell_assert((unsigned) addr <= 0xFF);
    krell_assert((unsigned) data <= 0xFF);
    // clang-format on
    impl->write1(addr, data);
}

void Ym2612_Emu::run(int pair_count, sample_t* out)
{
    krell_assert(impl);
    impl->run(pair_count, out);
}
