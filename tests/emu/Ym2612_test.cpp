/*
 * Checks a YM2612 FM emulator from its lookup tables up to whole tunes. A typical test builds a
 * fresh chip, writes a voice and a frequency, keys operators on, renders stereo samples and
 * compares the measured pitch, level or silence with a value worked out here from the clock and
 * the register settings. Other tests read the chip's internal state directly, where sound alone
 * would not show a skipped update or an ignored write. Order matters throughout: the rate is set
 * before any register write, voice settings come before key-on, and output buffers start at zero
 * because running the chip adds to what they hold. The last tests go through the public class,
 * first with one note and its argument checks, then with register writes taken from VGM files.
 */
#include "Ym2612_Emu.h"
#include "Ym2612_Impl.h"

#include "Analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

const double kRate = 66150; // the engine's FM rate
const double kClock = 7670453; // NTSC YM2612
// One step of the 4096-step attenuation scale that spans 96 dB, about 0.0234 dB. For example, 256
// steps are 6 dB.
const double kStepDb = 96.0 / 4096;
const double kFullScaleRms = 4095 / std::sqrt(2.0); // one operator at full level

// Register offsets and 0x28 key bits of the chip's operators 1..4.
const int kOpOffset[5] = { 0, 0x0, 0x8, 0x4, 0xC };
const int kOpKeyBit[5] = { 0, 0x10, 0x20, 0x40, 0x80 };
// Operators 2 and 3 swap places, just as in kOpOffset: each index is the register offset divided
// by 4. Operator 2 has offset 0x8 and so record 2.
const int kOpIndex[5] = { 0, 0, 2, 1, 3 }; // op[] record of operator n

using Slot = Ym2612_Impl::slot_t;

// A chip at the engine's rates with helpers that address channels 0..5 and operators 1..4.
struct Chip {
    std::unique_ptr<Ym2612_Impl> impl { new Ym2612_Impl };

    // The rate must be set before any write or run, so the constructor does it and a Chip is ready
    // to use once built.
    explicit Chip(double rate = kRate, double clock = kClock) { impl->set_rate(rate, clock); }

    // Channels 0..2 live in bank 0 and 3..5 in bank 1, each at the base register plus 0..2.
    // Channel 4 with register 0xA0 becomes write1(0xA1).
    void write(int channel, int reg, int data)
    {
        if (channel < 3)
            impl->write0(reg + channel, data);
        else
            impl->write1(reg + channel - 3, data);
    }
    void op(int channel, int op_number, int reg, int data)
    {
        write(channel, reg + kOpOffset[op_number], data);
    }
    // The key register numbers channels 0, 1, 2, 4, 5, 6, so code 3 is skipped: channel 3 gives 4
    // and channel 5 gives 6.
    static int key_code(int channel) { return (channel % 3) | (channel >= 3 ? 4 : 0); }
    void key(int channel, int op_bits) { impl->write0(0x28, op_bits | key_code(channel)); }
    // Splits the 11-bit fnum over two registers, with the block above its top three bits. fnum 644
    // (0x284) in block 4 writes 0x22 to 0xA4, then 0x84 to 0xA0.
    void frequency(int channel, int fnum, int block)
    {
        write(channel, 0xA4, (block << 3) | (fnum >> 8));
        write(channel, 0xA0, fnum & 0xFF);
    }

    // Every operator: MUL as given, DT 0, TL 0, instant attack, no decay, fastest release.
    void voice(int channel, int algorithm, int mul = 1)
    {
        // Register 0xB0 also holds the feedback amount in bits 3..5, so a caller can pass it
        // inside the algorithm argument, as 7 | (fb << 3).
        write(channel, 0xB0, algorithm);
        for (int n = 1; n <= 4; n++) {
            op(channel, n, 0x30, mul);
            op(channel, n, 0x40, 0);
            op(channel, n, 0x50, 0x1F);
            op(channel, n, 0x60, 0);
            op(channel, n, 0x70, 0);
            op(channel, n, 0x80, 0x0F);
        }
    }

    // Algorithm 7 with only operator 4 keyed: a plain sine at the channel's frequency.
    void sine(int channel, int fnum, int block, int mul = 1)
    {
        voice(channel, 7, mul);
        frequency(channel, fnum, block);
        key(channel, kOpKeyBit[4]);
    }

    // Returns pairs x 2 interleaved samples. The vector starts at zero because run() adds to the
    // buffer. The chip keeps its state between calls, so consecutive renders continue the same
    // sound.
    std::vector<int16_t> render(int pairs)
    {
        std::vector<int16_t> out(size_t(pairs) * 2);
        impl->run(pairs, out.data());
        return out;
    }

    Ym2612_Impl::channel_t& channel(int c) { return impl->YM2612.channels[c]; }
    Slot& slot(int c, int op_number) { return channel(c).op[kOpIndex[op_number]]; }
};

std::vector<int16_t> left(const std::vector<int16_t>& stereo)
{
    return analysis::channel(stereo, 2, 0);
}

// Level of a window relative to one operator at full volume, which reads 0 dB. Silence has no
// logarithm, so it returns -200, below anything the 96 dB envelope can produce. The window should
// hold whole periods, or the RMS ripples with the phase.
double level_db(const std::vector<int16_t>& mono, size_t begin, size_t count)
{
    double r = analysis::rms(analysis::slice(mono, begin, count));
    return r > 0 ? 20 * std::log10(r / kFullScaleRms) : -200;
}

// The chip makes one native sample every 144 clocks. fnum 644 in block 4 gives 644 x 53267 / 2^17,
// about 261.7 Hz. It assumes kClock, so it does not fit a Chip built with another clock.
double note_hz(int fnum, int block)
{
    return fnum * (kClock / 144) / std::pow(2.0, 21 - block);
}

// Seconds an envelope needs to cover `steps` attenuation steps at a rate index (2 x register
// rate + key-scale index), for the attack (divisor 399128) or decay/release (5514396) tables.
double envelope_seconds(double steps, double divisor, int rate_index)
{
    // Each group of four indexes doubles the speed, and the low two bits add quarters of it. Index
    // 32 gives i = 28, so 2^7 = 128 table units per native sample, and a full 4096-step attack
    // takes 399128 / (128 x 53267) = 59 ms.
    int i = rate_index - 4;
    double per_sample = (1 + (i & 3) * 0.25) * std::pow(2.0, i >> 2) * (kClock / 144);
    return steps / 4096 * divisor / per_sample;
}

// Copies the chip state as raw bytes so that two moments can be compared as a whole. The LFO
// counter and step are appended because they live in g beside the tables, not in YM2612, and a
// stray write to them would otherwise go unseen.
std::vector<unsigned char> state_bytes(const Ym2612_Impl& chip)
{
    std::vector<unsigned char> bytes(sizeof chip.YM2612 + 2 * sizeof(int));
    std::memcpy(bytes.data(), &chip.YM2612, sizeof chip.YM2612);
    std::memcpy(bytes.data() + sizeof chip.YM2612, &chip.g.lfo_count, sizeof(int));
    std::memcpy(bytes.data() + sizeof chip.YM2612 + sizeof(int), &chip.g.lfo_step, sizeof(int));
    return bytes;
}

} // namespace

// Tables and rates

TEST(Ym2612Tables, HoldTheValuesTheirFormulasGive)
{
    Chip chip;
    const Ym2612_Impl::tables_t& g = chip.impl->g;
    // The attack part follows an eighth power: entry i is ((4095 - i) / 4096)^8 x 4096, which
    // gives 4088, 4080 and 4072 for the first three.
    EXPECT_EQ(4088, g.ENV_TAB[0]);
    EXPECT_EQ(4080, g.ENV_TAB[1]);
    EXPECT_EQ(4072, g.ENV_TAB[2]);
    EXPECT_EQ(0, g.ENV_TAB[4095]);
    EXPECT_EQ(0, g.ENV_TAB[4096]); // decay line starts at full level
    EXPECT_EQ(4095, g.ENV_TAB[8192]); // finished envelope
    // Sine entries are attenuations. sin(2 pi / 4096) is 56.3 dB down, or 2401 steps; entry 0,
    // where the sine is zero, is capped at 78 dB, or 3328 steps. The negative half adds 12288 to
    // reach the mirrored, negative part of TL_TAB.
    EXPECT_EQ(2401, g.SIN_TAB[1]);
    EXPECT_EQ(3328, g.SIN_TAB[0]);
    EXPECT_EQ(12288 + 2401, g.SIN_TAB[4095]);
    EXPECT_EQ(251, g.LFO_ENV_TAB[0]);
    EXPECT_EQ((1 << 28) - 1, g.TL_TAB[0]);
    EXPECT_EQ(-((1 << 28) - 1), g.TL_TAB[12288]);
    EXPECT_EQ(0, g.TL_TAB[3328]); // below 78 dB is silence
    // The attack restart position reproduces the attenuation it was taken from.
    for (int att : { 0, 1, 100, 1024, 4000, 4095 })
        EXPECT_NEAR(att, g.ENV_TAB[g.DECAY_TO_ATTACK[att] >> 16], 8) << att;
}

// The factor is clock / 144 / rate, and the timer base is that factor x 4096 with the fraction
// dropped: 0.80525 x 4096 = 3298.3 gives 3298. Snapping shows in the third case, where 1 - 5e-8
// would otherwise truncate to 4095.
TEST(Ym2612Tables, RateFactorGivesTimerBaseAndSnapsToOne)
{
    struct Case {
        double clock;
        int timer_base;
        double factor;
    };
    const Case cases[] = {
        { 7670453, 3298, 0.8052461787 }, { kRate * 144 * (1 + 5e-8), 4096, 1 }, // within 1e-7: exactly 1
        { kRate * 144 * (1 - 5e-8), 4096, 1 },
        { kRate * 144 * (1 - 2e-7), 4095, 1 - 2e-7 }, // outside: not snapped
    };
    for (const Case& c : cases) {
        Chip chip(kRate, c.clock);
        EXPECT_EQ(c.timer_base, chip.impl->YM2612.timer_base) << c.clock;
        // FINC_TAB[i] = i x F x 2048
        EXPECT_NEAR(c.factor, chip.impl->g.FINC_TAB[2047] / (2047.0 * 2048), 1e-6) << c.clock;
    }
    // The 1e-6 tolerance above cannot tell 1 - 5e-8 from 1, so this compares the entry exactly.
    // Without the snap the product would be about 0.2 below 2047 x 2048.
    EXPECT_EQ(2047u * 2048, Chip(kRate, kRate * 144 * (1 - 5e-8)).impl->g.FINC_TAB[2047]);
}

// Registers

TEST(Ym2612Registers, ResetLeavesFeedbackShiftNineOnEveryChannel)
{
    Chip chip;
    for (int c = 0; c < 6; c++)
        EXPECT_EQ(9, chip.channel(c).fb_shift) << c;
    // Feedback 7 takes the shift to 9 - 7 = 2. The registers must first move away from their
    // defaults, or the check after reset() would pass even if reset() did nothing.
    for (int c = 0; c < 6; c++)
        chip.write(c, 0xB0, 7 << 3 | 5);
    EXPECT_EQ(2, chip.channel(4).fb_shift);
    chip.impl->reset();
    for (int c = 0; c < 6; c++) {
        EXPECT_EQ(9, chip.channel(c).fb_shift) << c;
        EXPECT_EQ(0, chip.channel(c).algorithm) << c;
    }
}

// A phase_step of -1 in op[0] marks a channel whose frequencies must be recomputed at the next
// run. The test watches that marker to tell an ignored write from an accepted one, on one channel
// of each bank.
TEST(Ym2612Registers, IdenticalRewritesAreIgnoredAndChangesMarkFrequencies)
{
    struct Case {
        int reg;
        int first, second;
    };
    const Case cases[]
        = { { 0xA4, 0x22, 0x23 }, { 0xA0, 0x69, 0x70 }, { 0x30, 0x01, 0x71 }, { 0x50, 0x1F, 0x9F } };
    for (int c : { 1, 4 }) {
        for (const Case& k : cases) {
            Chip chip;
            chip.write(c, k.reg, k.first);
            // One run turns the marker left by the first write into a real step. Otherwise the
            // identical rewrite could not be seen to leave it alone.
            chip.render(1);
            ASSERT_NE(-1, chip.channel(c).op[0].phase_step);
            chip.write(c, k.reg, k.first);
            EXPECT_NE(-1, chip.channel(c).op[0].phase_step) << std::hex << k.reg << " channel " << c;
            // The 0x30 case changes just the detune bits and the 0x50 case just the key scaling,
            // so both must mark the channel as well as the two fnum and block registers.
            chip.write(c, k.reg, k.second);
            EXPECT_EQ(-1, chip.channel(c).op[0].phase_step) << std::hex << k.reg << " channel " << c;
        }
    }
}

TEST(Ym2612Registers, KeyRegisterAddressesOperatorsInChipOrder)
{
    struct Case {
        int data;
        int channel;
        int op_index; // op[] record expected to start its attack
    };
    const Case cases[] = {
        { 0x10, 0, 0 },
        { 0x20, 0, 2 },
        { 0x40, 0, 1 },
        { 0x80, 0, 3 },
        { 0x11, 1, 0 },
        { 0x12, 2, 0 },
        { 0x14, 3, 0 },
        { 0x15, 4, 0 },
        { 0x16, 5, 0 },
    };
    // All 24 operators are checked after each write, so a key-on that also reaches a second
    // operator or channel fails. A fresh chip has every envelope in release, which makes that the
    // expected stage elsewhere.
    for (const Case& k : cases) {
        Chip chip;
        chip.impl->write0(0x28, k.data);
        for (int c = 0; c < 6; c++)
            for (int i = 0; i < 4; i++) {
                int expected = (c == k.channel && i == k.op_index) ? Ym2612_Impl::env_attack
                                                                   : Ym2612_Impl::env_release;
                EXPECT_EQ(expected, chip.channel(c).op[i].env_stage)
                    << std::hex << "data " << k.data << " channel " << c << " op[" << i << "]";
            }
    }
}

TEST(Ym2612Registers, WritesToMissingChannelsAndBankOneGlobalsAreIgnored)
{
    struct Case {
        int bank, addr, data;
    };
    // In both banks an address whose low two bits are 3 names no channel. 0x33, for instance,
    // would be the fourth channel of the 0x30 group.
    const Case cases[] = {
        { 0, 0x28, 0xF3 }, { 0, 0x28, 0xF7 }, // channel code 3 and 7
        { 0, 0x33, 0x7F }, { 0, 0x4F, 0x7F }, { 0, 0x57, 0x1F }, { 0, 0x9B, 0x0F }, { 0, 0xA3, 0x55 },
        { 0, 0xA7, 0x3F }, { 0, 0xAB, 0x55 }, { 0, 0xB3, 0x07 }, { 0, 0xB7, 0x00 }, { 1, 0x33, 0x7F },
        { 1, 0xA3, 0x55 }, { 1, 0xB7, 0x00 }, { 1, 0x28, 0xF0 }, { 1, 0x2B, 0x80 }, { 1, 0x22, 0x0F },
        { 1, 0x27, 0x40 }, // globals: bank 0 only
        { 1, 0xA8, 0x55 }, { 1, 0xAC, 0x3F }, // channel-3 entries: bank 0 only
    };
    for (const Case& k : cases) {
        Chip chip;
        for (int c = 0; c < 6; c++)
            chip.sine(c, 644, 4);
        chip.key(2, 0); // some variety: channel 3 released
        // The run settles the recomputation left pending by the setup writes. With phase_step
        // still at -1, an unwanted write that marks it again would leave no trace in the snapshot.
        chip.render(10);
        std::vector<unsigned char> before = state_bytes(*chip.impl);
        if (k.bank == 0)
            chip.impl->write0(k.addr, k.data);
        else
            chip.impl->write1(k.addr, k.data);
        // The register shadow is copied back from the earlier snapshot, so a difference there
        // cannot fail the comparison.
        std::vector<unsigned char> after = state_bytes(*chip.impl);
        // The shadow may take the value; nothing else may change.
        std::memcpy(after.data() + offsetof(Ym2612_Impl::state_t, regs),
            before.data() + offsetof(Ym2612_Impl::state_t, regs), sizeof chip.impl->YM2612.regs);
        EXPECT_TRUE(before == after) << "bank " << k.bank << std::hex << " addr " << k.addr;
    }
}

// What a listener hears

TEST(Ym2612Sound, SingleOperatorPlaysTheNoteOfItsFrequencyRegisters)
{
    struct Case {
        int fnum, block, mul;
        double ratio; // of the note frequency
    };
    const Case cases[] = {
        { 644, 4, 1, 1 },
        { 1000, 3, 1, 1 },
        { 1200, 5, 1, 1 },
        { 1800, 6, 1, 1 },
        { 617, 2, 1, 1 },
        { 644, 4, 0, 0.5 },
        { 644, 4, 3, 3 },
        { 700, 3, 15, 15 },
    };
    for (const Case& k : cases) {
        // Channels 0 and 5 cover one channel in each bank.
        for (int c : { 0, 5 }) {
            Chip chip;
            chip.sine(c, k.fnum, k.block, k.mul);
            double expected = note_hz(k.fnum, k.block) * k.ratio;
            std::vector<int16_t> mono = left(chip.render(16384));
            // The search runs from an octave below to an octave above the expected note, capped at
            // 16 kHz. MUL 0 means half the frequency, hence the ratio 0.5 in the table.
            double measured = analysis::pitch(mono, kRate, expected / 2, std::min(expected * 2, 16000.0));
            EXPECT_NEAR(0, analysis::cents(measured, expected), 3)
                << "fnum " << k.fnum << " block " << k.block << " mul " << k.mul << " channel " << c;
        }
    }
}

TEST(Ym2612Sound, OperatorAboveAQuarterOfTheRateKeepsItsPitch)
{
    // Phase steps of 2^24 and more (above rate / 4) must not wrap when advanced.
    Chip chip;
    // 2926 Hz x 7 is about 20482 Hz, so the phase moves 0.31 of a cycle per sample, past the
    // quarter that the test is about.
    chip.sine(0, 1800, 6, 7);
    double expected = note_hz(1800, 6) * 7; // about 20.5 kHz
    std::vector<int16_t> mono = left(chip.render(32768));
    EXPECT_NEAR(0, analysis::cents(analysis::zeroCrossingPitch(mono, kRate), expected), 5);
}

TEST(Ym2612Sound, DetuneRaisesAndLowersThePitchSymmetrically)
{
    // Key code 28: detune is a few cents here, growing with DT 1..3; DT 5..7 mirror it.
    auto measure = [](int dt) {
        Chip chip;
        chip.voice(0, 7);
        chip.op(0, 4, 0x30, (dt << 4) | 1);
        chip.frequency(0, 200, 7);
        chip.key(0, kOpKeyBit[4]);
        return analysis::pitch(left(chip.render(16384)), kRate, 300, 2000);
    };
    // The undetuned pitch is measured the same way rather than computed, so a constant error of
    // the measurement cancels out in the cents.
    double base = measure(0);
    double previous = 0;
    for (int dt = 1; dt <= 3; dt++) {
        double up = analysis::cents(measure(dt), base);
        double down = analysis::cents(measure(dt + 4), base);
        // Each detune step must add more than 0.3 cents to the one before, so equal or swapped
        // table entries fail.
        EXPECT_GT(up, previous + 0.3) << dt;
        EXPECT_NEAR(-up, down, 0.1) << dt;
        previous = up;
    }
}

TEST(Ym2612Sound, EnvelopeAttacksDecaysToSustainAndReleasesAtTableRates)
{
    // Key code 16 (block 4, fnum 644), KS 0: key-scale index 2, so every register rate R
    // gives rate index 2R + 2 (release: 4R + 4).
    const int fnum = 644, block = 4;
    Chip chip;
    // voice() has to come first: it writes 0x50, 0x60 and 0x80 itself and would undo the settings
    // below.
    chip.voice(0, 7);
    chip.op(0, 4, 0x50, 15); // AR 15 -> index 32
    chip.op(0, 4, 0x60, 15); // D1R 15 -> index 32
    chip.op(0, 4, 0x80, (8 << 4) | 7); // SL 8 (24 dB), RR 7 -> index 32
    chip.frequency(0, fnum, block);
    chip.key(0, kOpKeyBit[4]);

    // Index 32 gives about 59 ms of attack, 202 ms of decay to -24 dB and a slope of 119 dB per
    // second. The note is held 0.1 s beyond that, long enough to see the sustain level stay put.
    const double attack_s = envelope_seconds(4096, 399128, 32);
    const double decay_s = envelope_seconds(1024, 5514396, 32);
    const double db_per_s = 96 / envelope_seconds(4096, 5514396, 32);
    const double hold_s = attack_s + decay_s + 0.1;
    std::vector<int16_t> on = left(chip.render(int(hold_s * kRate)));
    chip.key(0, 0);
    std::vector<int16_t> off = left(chip.render(int(0.3 * kRate)));

    // The note is 261.7 Hz, so one period is 66150 / 261.7 = 253 samples. A window of that size
    // keeps the RMS steady while still following the envelope.
    const size_t w = 256; // about one period
    auto at
        = [&](const std::vector<int16_t>& v, double t) { return level_db(v, size_t(t * kRate) - w / 2, w); };

    // Attack curve: attenuation a is reached (1 - (a / 4096)^(1/8)) of the way through.
    for (double db : { -20.0, -6.0, -1.0 }) {
        // For -6 dB the attenuation is 256 steps, 1/16 of the scale. Its eighth root is 0.707, so
        // the level is reached 29% of the way through the attack, at about 17 ms.
        double fraction = 1 - std::pow(-db / kStepDb / 4096, 1.0 / 8);
        size_t i = 0;
        // Slides the window in 16-sample steps until it is loud enough, then takes its middle as
        // the time. If the level is never reached, the loop stops at the end of the buffer and the
        // time check fails.
        while (i + w < on.size() && level_db(on, i, w) < db)
            i += 16;
        double t = (i + w / 2.0) / kRate;
        EXPECT_NEAR(fraction * attack_s, t, 0.003) << db << " dB";
    }
    // The decay starts as soon as the attack ends, so 2 ms later the level has already fallen by
    // about 0.24 dB.
    EXPECT_NEAR(-db_per_s * 0.002, at(on, attack_s + 0.002), 0.3);
    EXPECT_NEAR(-12, at(on, attack_s + decay_s / 2), 0.5);
    EXPECT_NEAR(-24, at(on, attack_s + decay_s + 0.02), 0.3);
    EXPECT_NEAR(-24, at(on, hold_s - 0.01), 0.3); // D2R 0 holds the sustain level
    // Time in this buffer counts from key-off. The release has the same index as the decay, so it
    // falls 11.9 dB from -24 in the first 0.1 s.
    EXPECT_NEAR(-24 - db_per_s * 0.1, at(off, 0.1), 0.5);
    EXPECT_NEAR(-24 - db_per_s * 0.2, at(off, 0.2), 0.5);
}

TEST(Ym2612Sound, KeyScalingSpeedsUpTheEnvelopeOfHigherNotes)
{
    // Key code 16 shifted right by 3 - KS is added to the rate index 2 x D1R.
    const int d1r = 12;
    for (int ks = 0; ks <= 3; ks++) {
        Chip chip;
        chip.voice(0, 7);
        chip.op(0, 4, 0x50, (ks << 6) | 31);
        chip.op(0, 4, 0x60, d1r);
        // SL 15 puts the sustain level far below -12 dB, so the measured stretch lies wholly
        // within the first decay.
        chip.op(0, 4, 0x80, 0xF0);
        chip.frequency(0, 644, 4);
        chip.key(0, kOpKeyBit[4]);
        // The shift adds 2, 4, 8 or 16 to 24 for KS 0..3. Index 26 takes about 270 ms to fall 12
        // dB, index 40 about 25 ms.
        const int rate_index = 2 * d1r + (16 >> (3 - ks));
        const double expected = envelope_seconds(512, 5514396, rate_index); // to -12 dB
        std::vector<int16_t> mono = left(chip.render(int(expected * 1.5 * kRate) + 512));
        size_t i = 0;
        while (i + 256 < mono.size() && level_db(mono, i, 256) > -12)
            i += 16;
        // The tolerance is 3% plus 1 ms, since a short decay is measured with the same window and
        // step as a long one.
        EXPECT_NEAR(expected, (i + 128.0) / kRate, expected * 0.03 + 0.001) << "KS " << ks;
    }
}

TEST(Ym2612Sound, RepeatedKeyOnOrKeyOffChangesNothing)
{
    auto set_up = [](Chip& chip) {
        chip.voice(0, 7);
        chip.op(0, 4, 0x50, 14);
        chip.op(0, 4, 0x60, 14);
        chip.op(0, 4, 0x70, 3);
        chip.op(0, 4, 0x80, 0x4A);
        chip.frequency(0, 900, 4);
        chip.key(0, kOpKeyBit[4]);
    };
    Chip plain, repeated;
    set_up(plain);
    set_up(repeated);
    // Pieces that end in attack, decay, sustain; then key off and pieces in release.
    const int pieces[] = { 300, 6000, 20000, 0, 2000, 20000 };
    for (int n : pieces) {
        if (n == 0) {
            plain.key(0, 0);
            repeated.key(0, 0);
            continue;
        }
        std::vector<int16_t> a = plain.render(n);
        std::vector<int16_t> b = repeated.render(n);
        ASSERT_TRUE(a == b) << "piece " << n;
        // The other chip hears the same key state once more.
        int stage = repeated.slot(0, 4).env_stage;
        repeated.key(0, stage == Ym2612_Impl::env_release ? 0 : kOpKeyBit[4]);
    }
    // The release ran to its very end, so the last piece also compares a finished envelope.
    EXPECT_EQ(Ym2612_Impl::ENV_END, plain.slot(0, 4).env_pos);
}

TEST(Ym2612Sound, KeyOnRestartsAttackFromTheCurrentLevelOrFromSilenceAfterAlgorithmChange)
{
    for (bool change_algorithm : { false, true }) {
        Chip chip;
        chip.voice(0, 7);
        chip.op(0, 4, 0x80, 0x65); // SL 6, RR 5
        chip.op(0, 4, 0x60, 20);
        chip.frequency(0, 900, 4);
        chip.key(0, kOpKeyBit[4]);
        chip.render(8000);
        chip.key(0, 0);
        chip.render(500);
        // A reference, not a copy: the checks after key-on read the live operator through it.
        const Slot& s = chip.slot(0, 4);
        int attenuation = chip.impl->g.ENV_TAB[s.env_pos >> 16];
        // The level must lie well between silence and full volume. At either end, resuming from it
        // and restarting from silence would be hard to tell apart.
        ASSERT_GT(attenuation, 100);
        ASSERT_LT(attenuation, 4000);
        // The new algorithm is written between key-off and key-on. It makes the attack begin at
        // position 0, the silent end of the curve; without it the attack begins where the curve
        // has the current attenuation.
        if (change_algorithm)
            chip.write(0, 0xB0, 6);
        chip.key(0, kOpKeyBit[4]);
        EXPECT_EQ(Ym2612_Impl::env_attack, s.env_stage);
        if (change_algorithm)
            EXPECT_EQ(0, s.env_pos);
        else
            EXPECT_NEAR(attenuation, chip.impl->g.ENV_TAB[s.env_pos >> 16], 8);
    }
}

TEST(Ym2612Sound, KeyOffDuringAttackReleasesFromTheLevelReached)
{
    Chip chip;
    chip.voice(0, 7);
    chip.op(0, 4, 0x50, 11); // slow attack
    chip.op(0, 4, 0x80, 0x06);
    chip.frequency(0, 644, 4);
    chip.key(0, kOpKeyBit[4]);
    // AR 11 gives index 24, a full attack of 234 ms. Rendering 30% of it leaves 0.7^8 of the 96
    // dB, about 5.5 dB of attenuation, so the -3 dB check below confirms that the attack is still
    // under way.
    std::vector<int16_t> on = left(chip.render(int(0.3 * envelope_seconds(4096, 399128, 24) * kRate)));
    ASSERT_EQ(Ym2612_Impl::env_attack, chip.slot(0, 4).env_stage);
    double reached = level_db(on, on.size() - 256, 256);
    ASSERT_LT(reached, -3);
    chip.key(0, 0);
    std::vector<int16_t> off = left(chip.render(int(0.2 * kRate)));
    // One dB of slack covers the first window. After that RR 6, index 28, falls about 59 dB per
    // second, or 1.8 dB between windows 2048 samples apart.
    double previous = reached + 1;
    for (size_t i = 0; i + 256 <= off.size(); i += 2048) {
        double db = level_db(off, i, 256);
        EXPECT_LT(db, previous) << i;
        previous = db;
    }
}

TEST(Ym2612Sound, FeedbackBrightensOperator1AndKeepsItsPitch)
{
    double previous = 0;
    for (int fb = 0; fb <= 4; fb++) {
        Chip chip;
        chip.voice(0, 7 | (fb << 3));
        chip.frequency(0, 1000, 4);
        chip.key(0, kOpKeyBit[1]);
        // The first 4096 samples are dropped, so the measurement covers the later part of the
        // tone.
        std::vector<int16_t> tone = analysis::slice(left(chip.render(12288)), 4096, 8192);
        EXPECT_NEAR(0, analysis::cents(analysis::pitch(tone, kRate, 100, 4000), note_hz(1000, 4)), 3)
            << "FB " << fb;
        // Brightness: level of the first difference over the level.
        std::vector<int16_t> diff(tone.size());
        for (size_t i = 1; i < tone.size(); i++)
            diff[i] = int16_t(tone[i] - tone[i - 1]);
        // A pure sine of frequency f gives 2 sin(pi f / rate), here 0.039 for 406 Hz. Feedback
        // adds harmonics that raise the ratio; at FB 4 it must be more than twice that.
        double brightness = analysis::rms(diff) / analysis::rms(tone);
        EXPECT_LT(brightness, 0.3) << "FB " << fb;
        EXPECT_GE(brightness, previous) << "FB " << fb;
        if (fb == 4) {
            EXPECT_GT(brightness, 0.08);
        }
        previous = brightness;
    }
}

TEST(Ym2612Sound, SkippedChannelsStayFrozenUntilTheyReturn)
{
    enum How { Mute, Dac };
    struct Case {
        int channel;
        How how;
    };
    const Case cases[] = { { 0, Mute }, { 3, Mute }, { 5, Mute }, { 5, Dac } };
    for (const Case& k : cases) {
        // Both chips key the note on before one of them is silenced, so they start from the same
        // state.
        auto set_up = [&](Chip& chip) {
            chip.voice(k.channel, 7);
            chip.op(k.channel, 4, 0x60, 18); // decaying: a frozen envelope shows
            chip.op(k.channel, 4, 0x80, 0xFF);
            chip.frequency(k.channel, 1000, 4);
            chip.key(k.channel, kOpKeyBit[4]);
        };
        Chip skipped, reference;
        set_up(skipped);
        set_up(reference);
        if (k.how == Mute)
            skipped.impl->mute_mask = 1 << k.channel;
        else
            skipped.impl->write0(0x2B, 0x80);
        // This chip runs 3000 pairs while its channel is skipped, and the reference runs none. If
        // phase or envelope moved meanwhile, the 4000 pairs that follow would not match the
        // reference's first 4000.
        EXPECT_TRUE(analysis::isFlat(skipped.render(3000))) << k.channel;
        if (k.how == Mute)
            skipped.impl->mute_mask = 0;
        else
            skipped.impl->write0(0x2B, 0x00);
        std::vector<int16_t> resumed = skipped.render(4000);
        EXPECT_GT(analysis::peak(resumed), 1000) << k.channel;
        EXPECT_TRUE(resumed == reference.render(4000)) << k.channel;
    }

    // The DAC switch silences channel 6 only.
    Chip chip;
    for (int c = 0; c < 6; c++)
        chip.sine(c, 1000, 4);
    chip.impl->write0(0x2B, 0x80);
    // A chip with five notes must match one with six while the DAC switch is on, since no DAC
    // value has been written to add to the output.
    Chip five;
    for (int c = 0; c < 5; c++)
        five.sine(c, 1000, 4);
    EXPECT_TRUE(chip.render(2000) == five.render(2000));
}

TEST(Ym2612Sound, SixLoudChannelsWrapAtSixteenBitsAndAddToTheBuffer)
{
    Chip six, one;
    for (int c = 0; c < 6; c++) {
        six.voice(c, 7);
        six.frequency(c, 1000, 4);
        six.key(c, 0xF0);
    }
    one.voice(0, 7);
    one.frequency(0, 1000, 4);
    one.key(0, 0xF0);

    const int n = 2000;
    // Starting at 1000 instead of 0 shows that run() adds to the buffer rather than overwriting
    // it.
    std::vector<int16_t> out(n * 2, 1000);
    six.impl->run(n, out.data());
    std::vector<int16_t> single = one.render(n);
    int wrapped = 0;
    for (int i = 0; i < n * 2; i++) {
        // The six channels play the same note in phase, so their sum is six times one channel. It
        // is formed in a wide int and then cut to 16 bits: a sum of 40000 must come out as -25536.
        int sum = 1000 + 6 * single[i];
        ASSERT_EQ(int16_t(uint16_t(sum)), out[i]) << i;
        wrapped += sum != int16_t(uint16_t(sum));
    }
    // Without at least one sum outside the 16-bit range, the comparison would say nothing about
    // wrapping.
    EXPECT_GT(wrapped, 0);
}

TEST(Ym2612Sound, OutputEnablesRouteTheChannelToEachSide)
{
    struct Case {
        int b4;
        bool left, right;
    };
    // Bit 7 enables the left side and bit 6 the right. The channel is in bank 1, so the write also
    // goes through write1.
    for (const Case& k : { Case { 0xC0, true, true }, Case { 0x80, true, false }, Case { 0x40, false, true },
             Case { 0x00, false, false } }) {
        Chip chip;
        chip.sine(4, 1000, 4);
        chip.write(4, 0xB4, k.b4);
        std::vector<int16_t> out = chip.render(2000);
        EXPECT_EQ(k.left, analysis::peak(analysis::channel(out, 2, 0)) > 1000) << std::hex << k.b4;
        EXPECT_EQ(k.right, analysis::peak(analysis::channel(out, 2, 1)) > 1000) << std::hex << k.b4;
    }
}

// Algorithms: which operators are carriers, and which reach operator 4 directly.
TEST(Ym2612Sound, AlgorithmsConnectOperatorsAsTheChipDoes)
{
    // Each algorithm is recognised by how the sound reacts to keyed operators. The first two
    // columns are the same for algorithms 0 and 1; the last one separates them, because with
    // operator 2 silent, operator 1 reaches operator 3 in algorithm 1 but not in algorithm 0.
    struct Case {
        int algorithm;
        bool carrier[5]; // [1..4]: keyed alone, the operator is heard
        bool shapes_op4[4]; // [1..3]: keyed with operator 4, it changes the sound
        bool op1_with_3_and_4; // operator 1 changes operators 3+4 keyed together
    };
    const Case cases[] = {
        { 0, { 0, 0, 0, 0, 1 }, { 0, 0, 0, 1 }, false },
        { 1, { 0, 0, 0, 0, 1 }, { 0, 0, 0, 1 }, true },
        { 2, { 0, 0, 0, 0, 1 }, { 0, 1, 0, 1 }, true },
        { 3, { 0, 0, 0, 0, 1 }, { 0, 0, 1, 1 }, false },
        { 4, { 0, 0, 1, 0, 1 }, { 0, 0, 1, 1 }, false },
        { 5, { 0, 0, 1, 1, 1 }, { 0, 1, 1, 1 }, true },
        { 6, { 0, 0, 1, 1, 1 }, { 0, 0, 1, 1 }, false },
        { 7, { 0, 1, 1, 1, 1 }, { 0, 1, 1, 1 }, true },
    };
    // Renders one algorithm with the given operators keyed, on a new chip each time, so two
    // results differ only through the algorithm and the key bits. Operators 1..3 run at 2, 3 and 4
    // times the note and operator 4 at the note itself.
    auto play = [](int algorithm, int op_bits) {
        Chip chip;
        chip.voice(0, algorithm);
        for (int n = 1; n <= 3; n++)
            chip.op(0, n, 0x30, n + 1); // modulators at other multiples
        chip.frequency(0, 700, 4);
        chip.key(0, op_bits);
        std::vector<int16_t> out = chip.render(1500);
        // A channel whose carriers are all silent does not advance at all.
        bool frozen = chip.channel(0).op[3].phase == 0 && chip.channel(0).op[0].phase == 0
            && chip.channel(0).op[1].phase == 0 && chip.channel(0).op[2].phase == 0;
        // Flat output and unmoved phases must go together: a keyed modulator with no audible
        // carrier may not advance either.
        EXPECT_EQ(analysis::isFlat(out), frozen)
            << "algorithm " << algorithm << " keys " << std::hex << op_bits;
        return out;
    };
    for (const Case& k : cases) {
        for (int n = 1; n <= 4; n++)
            EXPECT_EQ(k.carrier[n], !analysis::isFlat(play(k.algorithm, kOpKeyBit[n])))
                << "algorithm " << k.algorithm << " operator " << n;
        std::vector<int16_t> op4 = play(k.algorithm, kOpKeyBit[4]);
        for (int n = 1; n <= 3; n++)
            EXPECT_EQ(k.shapes_op4[n], play(k.algorithm, kOpKeyBit[4] | kOpKeyBit[n]) != op4)
                << "algorithm " << k.algorithm << " operator " << n << " with 4";
        std::vector<int16_t> op34 = play(k.algorithm, kOpKeyBit[4] | kOpKeyBit[3]);
        EXPECT_EQ(k.op1_with_3_and_4, play(k.algorithm, kOpKeyBit[4] | kOpKeyBit[3] | kOpKeyBit[1]) != op34)
            << "algorithm " << k.algorithm;
    }
}

TEST(Ym2612Sound, FinishedReleaseStopsTheChannelAndItsPhase)
{
    Chip chip;
    chip.sine(1, 1000, 4);
    chip.render(500);
    chip.key(1, 0);
    std::vector<int16_t> tail = chip.render(20000); // RR 15 ends within a few ms
    EXPECT_GT(analysis::peak(tail), 1000);
    ASSERT_EQ(Ym2612_Impl::ENV_END, chip.slot(1, 4).env_pos);
    // The envelope has ended by now, so the phase should already be at rest. The next 1000 pairs
    // must leave it exactly there.
    int phase = chip.slot(1, 4).phase;
    EXPECT_TRUE(analysis::isFlat(chip.render(1000)));
    EXPECT_EQ(phase, chip.slot(1, 4).phase);
}

TEST(Ym2612Sound, Channel3SpecialModeGivesEachOperatorItsOwnFrequency)
{
    // Entry 0: 0xA2/0xA6, 1: 0xA8/0xAC, 2: 0xA9/0xAD, 3: 0xAA/0xAE.
    struct Entry {
        int fnum, block;
    };
    // The four entries give about 406, 203, 813 and 610 Hz. They are all different, so an operator
    // that reads the wrong entry is heard at the wrong pitch.
    const Entry entries[4] = { { 1000, 4 }, { 1000, 3 }, { 1000, 5 }, { 750, 5 } };
    // Operator 4 keeps the channel's normal registers. With the mode off, all four operators use
    // entry 0.
    const int entry_of_op[5] = { 0, 2, 3, 1, 0 }; // operators 1..4 in special mode
    for (bool special : { false, true }) {
        for (int n = 1; n <= 4; n++) {
            Chip chip;
            chip.voice(2, 7);
            chip.frequency(2, entries[0].fnum, entries[0].block);
            for (int e = 1; e <= 3; e++) {
                chip.impl->write0(0xAC + e - 1, (entries[e].block << 3) | (entries[e].fnum >> 8));
                chip.impl->write0(0xA8 + e - 1, entries[e].fnum & 0xFF);
            }
            chip.impl->write0(0x27, special ? 0x40 : 0x00);
            chip.key(2, kOpKeyBit[n]);
            const Entry& want = entries[special ? entry_of_op[n] : 0];
            double expected = note_hz(want.fnum, want.block);
            double measured = analysis::pitch(left(chip.render(16384)), kRate, 100, 4000);
            EXPECT_NEAR(0, analysis::cents(measured, expected), 3)
                << "special " << special << " operator " << n;
        }
    }

    // Switching the mode on while the channel plays retunes it at the next run.
    Chip chip;
    chip.voice(2, 7);
    chip.frequency(2, entries[0].fnum, entries[0].block);
    // The low byte is written first here, the reverse of the loop above, so the expected 610 Hz
    // also needs that order to work.
    chip.impl->write0(0xAA, entries[3].fnum & 0xFF);
    chip.impl->write0(0xAE, (entries[3].block << 3) | (entries[3].fnum >> 8));
    chip.key(2, kOpKeyBit[2]);
    chip.render(100);
    // No frequency register is written after the switch, so the mode write alone must cause the
    // retuning.
    chip.impl->write0(0x27, 0x40);
    double measured = analysis::pitch(left(chip.render(16384)), kRate, 100, 4000);
    EXPECT_NEAR(0, analysis::cents(measured, note_hz(entries[3].fnum, entries[3].block)), 3);
}

TEST(Ym2612Sound, AmplitudeModulationWithLfoOffIsAConstantAttenuation)
{
    struct Case {
        int ams;
        bool am_on;
        double db;
    };
    // With the LFO off its amplitude value stays at table entry 0, 251 steps. AMS shifts it right
    // by 0, 1 or 4, giving about 5.9, 2.9 and 0.35 dB. AMS 0 or a clear AM bit leaves the level
    // alone.
    const Case cases[] = {
        { 3, true, -251 * kStepDb },
        { 2, true, -(251 >> 1) * kStepDb },
        { 1, true, -(251 >> 4) * kStepDb },
        { 0, true, 0 },
        { 3, false, 0 },
    };
    Chip reference;
    reference.sine(0, 1000, 4);
    double ref = analysis::rms(left(reference.render(8192)));
    for (const Case& k : cases) {
        Chip chip;
        chip.sine(0, 1000, 4);
        chip.write(0, 0xB4, 0xC0 | (k.ams << 4));
        chip.op(0, 4, 0x60, k.am_on ? 0x80 : 0);
        double db = 20 * std::log10(analysis::rms(left(chip.render(8192))) / ref);
        EXPECT_NEAR(k.db, db, 0.05) << "AMS " << k.ams << " AM " << k.am_on;
    }
}

TEST(Ym2612Sound, LfoTremoloAndVibratoSpanTheirDepths)
{
    // Tremolo: AMS 3 swings the level over the LFO's 11.8 dB.
    {
        Chip chip;
        chip.sine(0, 1600, 6); // about 5.2 kHz: short windows still hold whole periods
        chip.impl->write0(0x22, 0x08 | 7); // 72.2 Hz
        chip.write(0, 0xB4, 0xC0 | (3 << 4));
        chip.op(0, 4, 0x60, 0x80);
        // 8192 samples last 124 ms, close to nine LFO cycles, so the extremes are passed many
        // times. The 64-sample windows are short against one cycle of about 14 ms.
        std::vector<int16_t> mono = left(chip.render(8192));
        double lo = 0, hi = -200;
        for (size_t i = 0; i + 64 <= mono.size(); i += 16) {
            double db = level_db(mono, i, 64);
            lo = std::min(lo, db);
            hi = std::max(hi, db);
        }
        EXPECT_NEAR(0, hi, 0.3);
        EXPECT_NEAR(-503 * kStepDb, lo, 0.5);
    }
    // Vibrato: FMS 7 scales the frequency by (256 + (LFO x 24 >> 10)) / 256.
    {
        Chip chip;
        chip.sine(0, 1000, 5);
        chip.impl->write0(0x22, 0x08 | 0); // 3.98 Hz
        chip.write(0, 0xB4, 0xC0 | 7);
        // 0.3 s covers a little more than one LFO cycle of about 0.25 s, so both the highest and
        // the lowest pitch occur.
        std::vector<int16_t> mono = left(chip.render(int(kRate * 0.3)));
        double base = note_hz(1000, 5);
        double lo = 1e9, hi = -1e9;
        for (size_t i = 0; i + 1024 <= mono.size(); i += 512) {
            double c
                = analysis::cents(analysis::pitch(analysis::slice(mono, i, 1024), kRate, 400, 4000), base);
            lo = std::min(lo, c);
            hi = std::max(hi, c);
        }
        // The limits are not symmetric because the right shift rounds down: 500 x 24 >> 10 is 11,
        // but -500 x 24 >> 10 is -12. That gives about +73 and -83 cents.
        EXPECT_NEAR(1200 * std::log2(267.0 / 256), hi, 8);
        EXPECT_NEAR(1200 * std::log2(244.0 / 256), lo, 8);
    }
}

TEST(Ym2612Timers, TimerAOverflowKeysChannel3OnInCsmMode)
{
    struct Case {
        int mode;
        bool keyed;
    };
    // Bit 7 selects CSM mode and bit 0 runs timer A. 0x81 leaves the timer's flag disabled and
    // must still key the channel; 0x05 lacks CSM, and 0x8A runs timer B alone.
    const Case cases[] = { { 0x85, true }, { 0x81, true }, { 0x05, false }, { 0x8A, false } };
    const int period = 100; // timer A = 1024 - 100
    for (const Case& k : cases) {
        Chip chip;
        chip.voice(2, 7);
        chip.frequency(2, 1000, 4);
        // Register 0x24 takes the upper eight bits of the 10-bit load and 0x25 the lower two: 924
        // is written as 231 and 0.
        chip.impl->write0(0x24, (1024 - period) >> 2);
        chip.impl->write0(0x25, (1024 - period) & 3);
        chip.impl->write0(0x26, 0xFF);
        chip.impl->write0(0x27, k.mode);
        // Timers run before the samples of each run: sample n hears the overflow once
        // (n + 1) x timer_base reaches the count.
        const int first = int(std::ceil(period * 4096.0 / chip.impl->YM2612.timer_base)) - 1;
        std::vector<int16_t> out;
        // One pair per run makes the timers advance sample by sample, so the stage can be checked
        // just before and just after the overflow.
        for (int i = 0; i < first + 100; i++) {
            std::vector<int16_t> s = chip.render(1);
            out.insert(out.end(), s.begin(), s.end());
            if (i == first - 1) {
                EXPECT_EQ(Ym2612_Impl::env_release, chip.slot(2, 4).env_stage) << std::hex << k.mode;
            }
            if (i == first && k.keyed) {
                for (int n = 1; n <= 4; n++)
                    EXPECT_NE(Ym2612_Impl::env_release, chip.slot(2, n).env_stage) << n;
            }
        }
        EXPECT_TRUE(analysis::isFlat(analysis::slice(out, 0, size_t(first) * 2)));
        EXPECT_EQ(k.keyed, !analysis::isFlat(out)) << std::hex << k.mode;
        if (!k.keyed)
            continue;

        // The reload keeps the overshoot, so the second overflow comes at 2 x period exactly.
        chip.key(2, 0);
        // 819200 / 3298 is 248.4, which gives index 248. A reload that dropped the overshoot would
        // need another 125 samples and come one sample later, at 249.
        const int second = int(std::ceil(2 * period * 4096.0 / chip.impl->YM2612.timer_base)) - 1;
        for (int i = first + 100; i <= second; i++) {
            chip.render(1);
            EXPECT_EQ(
                i == second ? Ym2612_Impl::env_attack : Ym2612_Impl::env_release, chip.slot(2, 4).env_stage)
                << "sample " << i;
        }
    }
}

TEST(Ym2612Timers, FastestTimersKeepOverflowingOnLongRuns)
{
    // Loads shorter than one six-sample step (timer A 1023; timer B 255 at a 40 MHz clock)
    // overflow at every step, however long the timers have run.
    struct Case {
        double clock;
        double seconds;
    };
    // If each step gave back just one load, timer A would sink by 6 x 3298 - 4096 = 15692 per six
    // samples. Over 13 s that is about 143,000 steps and 2.2 thousand million, beyond a 32-bit
    // int. The 40 MHz case moves faster, so 6 s are enough.
    const Case cases[] = { { kClock, 13 }, { 40000000, 6 } };
    for (const Case& k : cases) {
        Chip chip(kRate, k.clock);
        chip.voice(2, 7);
        chip.frequency(2, 1000, 4);
        chip.impl->write0(0x24, 0xFF);
        chip.impl->write0(0x25, 0x03);
        chip.impl->write0(0x26, 0xFF);
        chip.impl->write0(0x27, 0x8F); // CSM, both flags, both timers running
        // The buffer is reused without clearing. Its contents keep adding up and wrapping, but
        // this test reads just the chip's state.
        std::vector<int16_t> out(8192 * 2);
        for (long done = 0; done < long(k.seconds * kRate); done += 8192)
            chip.impl->run(8192, out.data());
        // 0xBF is 0x8F plus the two flag-clear bits, so CSM and both timers stay on. After the
        // key-off below, new flags and a new key-on can come only from fresh overflows.
        chip.impl->write0(0x27, 0xBF); // clear both flags
        ASSERT_EQ(0, chip.impl->YM2612.status);
        chip.key(2, 0);
        chip.render(30); // a timer B period at the lower clock
        EXPECT_EQ(3, chip.impl->YM2612.status) << k.clock;
        EXPECT_NE(Ym2612_Impl::env_release, chip.slot(2, 4).env_stage) << k.clock; // CSM keyed it on
    }
}

TEST(Ym2612Timers, RunOfNothingChangesNothing)
{
    Chip chip;
    chip.sine(0, 1000, 4);
    chip.impl->write0(0x22, 0x0F);
    chip.impl->write0(0x24, 0xFF);
    chip.impl->write0(0x27, 0x8F);
    // Settles the pending recomputation before the snapshot. The LFO and timer A are on, so a run
    // of zero or negative length that still stepped them would change the state.
    chip.render(10);
    std::vector<unsigned char> before = state_bytes(*chip.impl);
    short sample[2] = { 7, 7 };
    chip.impl->run(0, sample);
    chip.impl->run(-5, sample);
    EXPECT_TRUE(before == state_bytes(*chip.impl));
    EXPECT_EQ(7, sample[0]);
}

TEST(Ym2612Envelope, SsgEgSustainEndRestartsHoldsAndAlternates)
{
    struct Case {
        int reg90;
        bool restarts;
        int mode_after;
    };
    const Case cases[] = {
        { 0x00, false, 0 },
        { 0x07, false, 0 }, // bit 3 clear: SSG-EG off
        { 0x08, true, 0 },
        { 0x09, false, 0 },
        { 0x0A, true, 4 },
        { 0x0B, false, 4 },
        { 0x0C, true, 0 },
    };
    // D1R and D2R 31 take the envelope quickly through sustain to its end, the point where SSG-EG
    // decides what follows. With D2R 0 the level would hold and that point would not be reached.
    for (const Case& k : cases) {
        Chip chip;
        chip.voice(0, 7);
        chip.op(0, 4, 0x60, 31);
        chip.op(0, 4, 0x70, 31);
        chip.op(0, 4, 0x80, 0x2F);
        chip.op(0, 4, 0x90, k.reg90);
        chip.frequency(0, 1000, 4);
        chip.key(0, kOpKeyBit[4]);
        const Slot& s = chip.slot(0, 4);
        int i = 0;
        while (s.env_stage != Ym2612_Impl::env_sustain && i++ < 100000)
            chip.render(1);
        // Leaves the loop when the operator restarts, which changes the stage, or when the
        // envelope reaches its end and holds. The counter is shared with the loop above, so both
        // together are bounded.
        while (s.env_stage == Ym2612_Impl::env_sustain && s.env_pos < Ym2612_Impl::ENV_END && i++ < 100000)
            chip.render(1);
        ASSERT_LT(i, 100000) << std::hex << k.reg90;
        SCOPED_TRACE(k.reg90);
        if (k.restarts) {
            // A restart goes back into the attack part of the envelope, below ENV_DECAY. A hold
            // stays at ENV_END with a step of 0, so it can no longer move.
            EXPECT_EQ(Ym2612_Impl::env_attack, s.env_stage);
            EXPECT_LT(s.env_pos, Ym2612_Impl::ENV_DECAY);
        } else {
            EXPECT_EQ(Ym2612_Impl::ENV_END, s.env_pos);
            EXPECT_EQ(0, s.env_step);
        }
        EXPECT_EQ(k.mode_after, s.ssg_mode);
        // The inversion mask follows the mode: 4095 when it is 4, and 0 otherwise.
        EXPECT_EQ(k.mode_after ? 4095 : 0, s.env_invert);
    }
}

// Public interface

TEST(Ym2612Emu, RendersThroughThePublicInterface)
{
    // Sets just operator 4 (offset 0xC) and the channel registers, leaving the rest at their reset
    // values. It has to be called again after set_rate, which clears what it wrote.
    auto play_note = [](Ym2612_Emu& fm) {
        fm.write0(0xB0, 7);
        fm.write0(0x3C, 1);
        fm.write0(0x4C, 0);
        fm.write0(0x5C, 0x1F);
        fm.write0(0xA4, (4 << 3) | (1000 >> 8));
        fm.write0(0xA0, 1000 & 0xFF);
        fm.write0(0x28, 0x80);
    };
    std::vector<int16_t> out(8192 * 2);
    Ym2612_Emu fm;
    ASSERT_EQ(nullptr, fm.set_rate(kRate, kClock));
    play_note(fm);
    fm.run(8192, out.data());
    EXPECT_NEAR(0, analysis::cents(analysis::pitch(left(out), kRate, 100, 4000), note_hz(1000, 4)), 3);

    fm.mute_voices(1);
    // The note is still in the buffer and run() adds to it, so the buffer is cleared before
    // testing for silence.
    std::fill(out.begin(), out.end(), 0);
    fm.run(1000, out.data());
    EXPECT_TRUE(analysis::isFlat(out));

    // A second set_rate rebuilds for the new rates and resets the chip, not the mute mask.
    ASSERT_EQ(nullptr, fm.set_rate(44100, kClock));
    fm.run(1000, out.data());
    EXPECT_TRUE(analysis::isFlat(out));
    // The silence just before could come from the reset alone. Keying the note again and still
    // hearing nothing shows that the mute mask survived.
    play_note(fm);
    fm.run(1000, out.data());
    EXPECT_TRUE(analysis::isFlat(out));
    fm.mute_voices(0);
    // The same register values must give the same pitch in Hz at 44100, so this also checks that
    // the tables were rebuilt for the new rate.
    fm.run(8192, out.data());
    double hz = analysis::pitch(left(out), 44100, 100, 4000);
    EXPECT_NEAR(0, analysis::cents(hz, note_hz(1000, 4)), 3);
}

TEST(Ym2612EmuDeathTest, ContractViolationsEndTheProcess)
{
    Ym2612_Emu fm;
    // EXPECT_DEATH runs its statement in a child process, so fm here is left untouched. The second
    // argument is a pattern for the assertion text, which means these checks need assertions
    // compiled in.
    EXPECT_DEATH(fm.set_rate(0, kClock), "sample_rate");
    EXPECT_DEATH(fm.set_rate(kClock, kClock), "clock_rate > sample_rate");
    // A valid rate is set in this process, so the writes below fail on their data and not on a
    // missing rate. -1 is caught by the same check as 0x100, because as unsigned it becomes a huge
    // number.
    ASSERT_EQ(nullptr, fm.set_rate(kRate, kClock));
    EXPECT_DEATH(fm.write0(0x30, 0x100), "\\(unsigned\\) data <= 0xFF");
    EXPECT_DEATH(fm.write1(0x30, -1), "\\(unsigned\\) data <= 0xFF");
}

// Real tunes: the chip's register traffic from VGM files of other people

namespace {

// Reads four bytes, lowest first. A read that would pass the end gives 0, which callers treat as
// an absent field.
uint32_t le32(const std::vector<uint8_t>& d, size_t at)
{
    return at + 4 <= d.size()
        ? uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24
        : 0;
}

// Drives the chip with a file's YM2612 writes and waits, at 1.5 x 44100. Returns the pairs
// rendered (at most max_pairs) and whether any of them was not silent.
long play_vgm_fm(const std::vector<uint8_t>& d, Ym2612_Emu& fm, long max_pairs, bool& sound)
{
    uint32_t version = le32(d, 0x08);
    // From version 1.50 the header stores the start of the commands relative to the field itself
    // at 0x34. Older files, or a zero there, start at 0x40.
    size_t pos = (version >= 0x150 && le32(d, 0x34)) ? 0x34 + le32(d, 0x34) : 0x40;
    long ticks = 0, pairs = 0;
    std::vector<int16_t> buf;
    sound = false;
    auto wait = [&](long n) {
        ticks += n;
        // The target comes from the total ticks, so halves do not add up to a drift: two waits of
        // one tick end at 3 pairs, where rounding each alone would give 2. The cap also lets the
        // main loop stop at max_pairs.
        long target = std::min(ticks * 3 / 2, max_pairs);
        if (target <= pairs)
            return;
        buf.assign(size_t(target - pairs) * 2, 0);
        fm.run(int(target - pairs), buf.data());
        sound = sound || !analysis::isFlat(buf);
        pairs = target;
    };
    while (pos < d.size() && pairs < max_pairs) {
        uint8_t cmd = d[pos];
        size_t len;
        if (cmd == 0x66)
            break;
        if (cmd == 0x52 || cmd == 0x53) {
            if (pos + 2 >= d.size())
                break;
            if (cmd == 0x52)
                fm.write0(d[pos + 1], d[pos + 2]);
            else
                fm.write1(d[pos + 1], d[pos + 2]);
            len = 3;
        } else if (cmd == 0x61) {
            wait(long(d.size() > pos + 2 ? d[pos + 1] | d[pos + 2] << 8 : 0));
            len = 3;
        } else if (cmd == 0x62 || cmd == 0x63) {
            // One frame at 60 Hz or 50 Hz, in ticks of 1/44100 s.
            wait(cmd == 0x62 ? 735 : 882);
            len = 1;
        } else if (cmd >= 0x70 && cmd <= 0x8F) {
            // 0x70..0x7F wait one tick more than their low digit; 0x80..0x8F wait exactly that
            // digit. So 0x73 waits 4 and 0x83 waits 3. The DAC sample that the second group also
            // stands for is not sent.
            wait((cmd & 15) + (cmd < 0x80));
            len = 1;
        } else if (cmd == 0x67) {
            // A data block has seven bytes before its contents, with the size in the last four.
            // The contents are skipped.
            len = 7 + le32(d, pos + 3);
        } else if (cmd == 0x4F || cmd == 0x50 || (cmd >= 0x30 && cmd <= 0x3F) || cmd == 0x94) {
            // 0x4F and 0x50 must be tested before the three-byte range 0x40..0x5F below, which
            // also contains them.
            len = 2;
        } else if ((cmd >= 0x40 && cmd <= 0x5F) || (cmd >= 0xA0 && cmd <= 0xBF)) {
            len = 3;
        } else if (cmd >= 0xC0 && cmd <= 0xDF) {
            len = 4;
        } else if (cmd >= 0xE0 || cmd == 0x90 || cmd == 0x91 || cmd == 0x95) {
            len = 5;
        } else if (cmd == 0x92) {
            len = 6;
        } else if (cmd == 0x93) {
            len = 11;
        } else if (cmd == 0x68) {
            len = 12;
        } else {
            break; // unknown: stop here
        }
        pos += len;
    }
    return pairs;
}

} // namespace

TEST(Ym2612RealTunes, RenderWithoutFaultAndWithSound)
{
    namespace fs = std::filesystem;
    const fs::path dir = MARLINET_SHARED_VGM_DIR;
    if (!fs::is_directory(dir))
        GTEST_SKIP() << "no shared VGM folder";
    int played = 0;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
        if (e.path().extension() != ".vgm")
            continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (d.size() < 0x40 || std::memcmp(d.data(), "Vgm ", 4) != 0)
            continue;
        // Versions before 1.10 have no YM2612 clock field, so they count as 0. The mask drops the
        // two top bits, which are not part of the clock.
        uint32_t clock = le32(d, 0x08) >= 0x110 ? le32(d, 0x2C) & 0x3FFFFFFF : 0;
        // Skips files without this chip, and keeps set_rate from ending the process, since it
        // demands a clock above the sample rate.
        if (clock <= kRate)
            continue;
        Ym2612_Emu fm;
        ASSERT_EQ(nullptr, fm.set_rate(kRate, clock));
        bool sound = false;
        // Renders at most ten seconds of each tune. It must get past one second, so a file whose
        // commands stop being understood early fails.
        long pairs = play_vgm_fm(d, fm, long(10 * kRate), sound);
        EXPECT_GT(pairs, long(kRate)) << e.path();
        EXPECT_TRUE(sound) << e.path();
        played++;
    }
    // A folder that exists but holds no usable file fails here, whereas a missing folder skips the
    // test.
    EXPECT_GT(played, 0);
}
