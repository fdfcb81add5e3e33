// YM2413: the chip's tables and instruments, its register interface and rhythm switching, and
// what a listener hears from it.
#include "Analysis.h"
#include "Opll.h"
#include "Ym2413_Emu.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

const double NTSC_CLOCK = 3579545;
const double FM_RATE = 66150; // 1.5 x 44100, as the player runs the chip

struct OpllDeleter {
    void operator()(OPLL* o) const { OPLL_delete(o); }
};
using OpllPtr = std::unique_ptr<OPLL, OpllDeleter>;

OpllPtr new_chip(opll_uint clock = opll_uint(NTSC_CLOCK), opll_uint rate = opll_uint(FM_RATE))
{
    OpllPtr o(OPLL_new(clock, rate));
    EXPECT_TRUE(o);
    return o;
}

void write(OPLL* o, std::initializer_list<std::pair<int, int>> regs)
{
    for (auto& r : regs)
        OPLL_writeReg(o, opll_uint(r.first), opll_uint(r.second));
}

std::vector<int16_t> calc(OPLL* o, int count)
{
    std::vector<int16_t> out(static_cast<size_t>(count));
    for (auto& s : out)
        s = OPLL_calc(o);
    return out;
}

// Left channel of a run; also checks that both channels carry the same sample.
std::vector<int16_t> render(Ym2413_Emu& chip, int frames)
{
    std::vector<short> buf(size_t(frames) * 2, 0x5555);
    chip.run(frames, buf.data());
    std::vector<int16_t> left(static_cast<size_t>(frames));
    for (size_t i = 0; i < left.size(); i++) {
        EXPECT_EQ(buf[2 * i], buf[2 * i + 1]) << "frame " << i;
        left[i] = buf[2 * i];
    }
    return left;
}

// User instrument as a plain sine: carrier MULT 1, sustained, attack 15, no decay; the
// modulator fully attenuated and never attacking.
template <class Chip> void set_user_sine(Chip& write_reg, int carrier_ar = 15)
{
    write_reg(0x00, 0x20);
    write_reg(0x01, 0x21);
    write_reg(0x02, 0x3F);
    write_reg(0x03, 0x00);
    write_reg(0x04, 0x00);
    write_reg(0x05, carrier_ar << 4);
    write_reg(0x06, 0x00);
    write_reg(0x07, 0x00);
}

template <class Chip>
void play_note(Chip& write_reg, int channel, int instrument, int volume, int fnum, int block)
{
    write_reg(0x30 + channel, (instrument << 4) | volume);
    write_reg(0x10 + channel, fnum & 0xFF);
    write_reg(0x20 + channel, 0x10 | (block << 1) | (fnum >> 8));
}

double db(double ratio)
{
    return 20 * std::log10(ratio);
}

// A patch's fields in register order, for comparing and printing.
std::vector<opll_uint> fields(const __OPLL_PATCH& p)
{
    return { p.am, p.vib, p.eg_type, p.ksr, p.mult, p.ksl, p.tl, p.wave, p.fb, p.ar, p.dr, p.sl, p.rr };
}

// ---- Tables and instruments ----

TEST(Ym2413Tables, HoldTheValuesOfTheirFormulas)
{
    OpllPtr o = new_chip();
    const OPLL_tables& t = *o->tables;
    struct Case {
        const char* name;
        opll_uint actual, expected;
    } cases[] = {
        { "tll ksl 3 at the top key", t.tllTable[15][7][0][3], 112 },
        { "tll ksl 0 is twice tl", t.tllTable[15][7][10][0], 20 },
        { "tll key scale below zero", t.tllTable[0][0][5][3], 10 },
        { "tll ksl 1", t.tllTable[8][4][0][1], 10 },
        { "rks ksr 1", t.rksTable[1][7][1], 15 },
        { "rks ksr 0", t.rksTable[1][7][0], 3 },
        { "attack curve start", t.AR_ADJUST_TABLE[0], 127 },
        { "attack curve middle", t.AR_ADJUST_TABLE[64], 17 },
        { "attack curve end", t.AR_ADJUST_TABLE[127], 0 },
        { "sine zero is silence", t.fullsintable[0], 255 },
        { "sine 45 degrees is 3 dB", t.fullsintable[64], 16 },
        { "sine mirrored in the first half", t.fullsintable[255 - 64], 16 },
        { "sine second half negative", t.fullsintable[256 + 64], 512 + 16 },
        { "half sine silent in the second half", t.halfsintable[256 + 64], 255 },
        { "tremolo at rest", t.amtable[0], 13 },
        { "tremolo peak", t.amtable[64], 26 },
        { "tremolo trough", t.amtable[192], 0 },
        { "vibrato at rest", t.pmtable[0], 256 },
        { "vibrato peak", t.pmtable[64], 258 },
        { "phase step at 66150 Hz", o->rate_tables.dphaseTable[256][4][1], 1539 },
        { "vibrato step at 66150 Hz", o->rate_tables.pm_dphase, 6 },
        { "tremolo step at 66150 Hz", o->rate_tables.am_dphase, 4 },
        { "attack 15 has no rate", o->rate_tables.dphaseARTable[15][3], 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;

    struct Level {
        int index, amplitude;
    } levels[] = { { 0, 255 }, { 16, 180 }, { 255, 1 }, { 256, 0 }, { 512, -255 }, { 512 + 16, -180 } };
    for (const Level& l : levels)
        EXPECT_EQ(t.DB2LIN_TABLE[l.index], l.amplitude) << "level " << l.index;
}

TEST(Ym2413Tables, RateStepsAreUnscaledAtTheNativeRate)
{
    OpllPtr o = new_chip(opll_uint(NTSC_CLOCK), 49716);
    const OPLL_rate_tables& r = o->rate_tables;
    EXPECT_EQ(r.dphaseTable[256][4][1], 2048u);
    EXPECT_EQ(r.dphaseTable[511][7][15], ((511u * 30) << 7) >> 2);
    EXPECT_EQ(r.dphaseARTable[8][0], 6144u);
    EXPECT_EQ(r.dphaseARTable[0][9], 0u);
    EXPECT_EQ(r.dphaseDRTable[8][5], 1280u);
    EXPECT_EQ(r.dphaseDRTable[0][9], 0u);
    EXPECT_EQ(r.pm_dphase, 8u);
    EXPECT_EQ(r.am_dphase, 4u);
}

TEST(Ym2413Instruments, KeyedChannelPlaysInstrumentOneAsItsBytesDecode)
{
    OpllPtr o = new_chip();
    write(o.get(), { { 0x30, 0x10 }, { 0x20, 0x10 } });
    ASSERT_EQ(o->patch_number[0], 1u);
    ASSERT_EQ(o->slots[0].patch, &o->patches[2]);
    ASSERT_EQ(o->slots[1].patch, &o->patches[3]);

    // 71 61 1E 17 D0 78 00 17
    EXPECT_EQ(fields(o->patches[2]), (std::vector<opll_uint> { 0, 1, 1, 1, 1, 0, 30, 0, 7, 13, 0, 0, 0 }));
    EXPECT_EQ(fields(o->patches[3]), (std::vector<opll_uint> { 0, 1, 1, 0, 1, 0, 0, 1, 0, 7, 8, 1, 7 }));
}

TEST(Ym2413Instruments, DumpDecodesLikeTheUserInstrumentRegisters)
{
    const uint8_t dumps[][8] = {
        { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF },
        { 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55 },
        { 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA },
        { 0x13, 0x41, 0x1A, 0x0D, 0xD8, 0xF7, 0x23, 0x13 },
    };
    for (const auto& dump : dumps) {
        OpllPtr o = new_chip();
        for (int r = 0; r < 8; r++)
            OPLL_writeReg(o.get(), opll_uint(r), dump[r]);
        __OPLL_PATCH decoded[2];
        OPLL_dump2patch(dump, decoded);
        for (int half = 0; half < 2; half++)
            EXPECT_EQ(fields(o->patches[half]), fields(decoded[half]))
                << "dump starting " << int(dump[0]) << ", half " << half;
    }
}

TEST(Ym2413Noise, SeedStartsAtFfffAndFollowsItsFeedback)
{
    OpllPtr o = new_chip();
    EXPECT_EQ(o->noise_seed, 0xFFFFu);
    OPLL_calc(o.get());
    EXPECT_EQ(o->noise_seed, 0x40067EFu);
}

// ---- Creation ----

TEST(Ym2413Emu, SetRateFailsOnlyWhereNoChipCanBeMade)
{
    struct Case {
        double rate, clock;
        int result;
    } cases[] = {
        { FM_RATE, NTSC_CLOCK, 0 },
        { 49716, NTSC_CLOCK, 0 },
        { FM_RATE, INT_MAX, 0 },
        { FM_RATE, 0, 1 },
        { FM_RATE, 71, 1 },
        { 0, NTSC_CLOCK, 1 },
        { FM_RATE, 4294967295.0, 1 },
        { FM_RATE, std::numeric_limits<double>::quiet_NaN(), 1 },
        { -44100, NTSC_CLOCK, 1 },
    };
    for (const Case& c : cases) {
        Ym2413_Emu chip;
        EXPECT_EQ(chip.set_rate(c.rate, c.clock), c.result) << c.rate << " Hz, clock " << c.clock;
    }
}

// A clock far above the chip's makes envelope steps larger than the whole envelope range; the
// chip must still render (every state, every drum) without leaving its tables.
TEST(Ym2413Emu, ExtremeClockRendersWithoutFault)
{
    Ym2413_Emu chip;
    ASSERT_EQ(chip.set_rate(8000, INT_MAX), 0);
    auto w = [&](int a, int d) { chip.write(a, d); };
    for (int c = 0; c < 6; c++)
        play_note(w, c, c + 10, 0, 0x1FF, 7);
    w(0x0E, 0x3F);
    std::vector<int16_t> out = render(chip, 2000);
    for (int c = 0; c < 6; c++)
        w(0x20 + c, 0);
    w(0x0E, 0x20);
    render(chip, 2000);
    EXPECT_GT(analysis::peak(out), 0);
}

// ---- What a listener hears ----

TEST(Ym2413Sound, FreshChipIsSilentUntilKeyOn)
{
    Ym2413_Emu chip;
    ASSERT_EQ(chip.set_rate(FM_RATE, NTSC_CLOCK), 0);
    auto w = [&](int a, int d) { chip.write(a, d); };
    EXPECT_TRUE(analysis::isFlat(render(chip, 4000))) << "fresh";
    EXPECT_EQ(render(chip, 1)[0], 0);

    w(0x30, 0x30);
    w(0x10, 0x20);
    w(0x20, 0x07); // F-number and block without the key bit
    EXPECT_EQ(analysis::peak(render(chip, 4000)), 0) << "not keyed";

    w(0x20, 0x17);
    EXPECT_GT(analysis::peak(render(chip, 4000)), 500) << "keyed";

    chip.reset();
    EXPECT_EQ(analysis::peak(render(chip, 4000)), 0) << "after reset";
}

// fnum x (clock / 72) / 2^(19 - block); two chips with different clocks live side by side.
TEST(Ym2413Sound, UserSinePlaysTheFNumberPitch)
{
    struct Case {
        double clock;
        int fnum, block;
    } cases[] = {
        { NTSC_CLOCK, 288, 4 },
        { NTSC_CLOCK, 363, 3 },
        { NTSC_CLOCK, 500, 6 },
        { NTSC_CLOCK, 172, 1 },
        { 4000000, 288, 4 },
        { 3546895, 400, 5 },
    };
    std::vector<std::unique_ptr<Ym2413_Emu>> chips;
    for (const Case& c : cases) {
        chips.emplace_back(new Ym2413_Emu);
        ASSERT_EQ(chips.back()->set_rate(FM_RATE, c.clock), 0);
    }
    for (size_t i = 0; i < chips.size(); i++) {
        const Case& c = cases[i];
        Ym2413_Emu& chip = *chips[i];
        auto w = [&](int a, int d) { chip.write(a, d); };
        set_user_sine(w);
        play_note(w, 0, 0, 0, c.fnum, c.block);
        std::vector<int16_t> out = render(chip, 16000);
        double expected = c.fnum * std::floor(c.clock / 72) / std::pow(2.0, 19 - c.block);
        double f = analysis::pitch(out, FM_RATE, 30, 8000);
        EXPECT_NEAR(analysis::cents(f, expected), 0, 5)
            << "clock " << c.clock << " fnum " << c.fnum << " block " << c.block << ": " << f << " Hz";
    }
}

TEST(Ym2413Sound, VolumeNibbleAttenuatesThreeDecibelsPerStep)
{
    auto level = [](int volume) {
        Ym2413_Emu chip;
        EXPECT_EQ(chip.set_rate(FM_RATE, NTSC_CLOCK), 0);
        auto w = [&](int a, int d) { chip.write(a, d); };
        set_user_sine(w);
        play_note(w, 0, 0, volume, 288, 4);
        return analysis::rms(render(chip, 8000));
    };
    double full = level(0);
    EXPECT_GT(full, 1000);
    for (int volume : { 1, 2, 5, 8 })
        EXPECT_NEAR(db(level(volume) / full), -3.0 * volume, 0.5) << "volume " << volume;
}

TEST(Ym2413Sound, BuiltInInstrumentsSoundDifferentFromEachOther)
{
    std::vector<std::vector<int16_t>> sounds;
    for (int inst = 1; inst <= 15; inst++) {
        Ym2413_Emu chip;
        ASSERT_EQ(chip.set_rate(FM_RATE, NTSC_CLOCK), 0);
        auto w = [&](int a, int d) { chip.write(a, d); };
        play_note(w, 0, inst, 0, 288, 4);
        sounds.push_back(render(chip, 20000));
        EXPECT_GT(analysis::rms(sounds.back()), 100) << "instrument " << inst;
    }
    for (size_t a = 0; a < sounds.size(); a++)
        for (size_t b = a + 1; b < sounds.size(); b++) {
            std::vector<int16_t> diff(sounds[a].size());
            for (size_t i = 0; i < diff.size(); i++)
                diff[i] = int16_t((sounds[a][i] - sounds[b][i]) / 2);
            double louder = std::max(analysis::rms(sounds[a]), analysis::rms(sounds[b]));
            EXPECT_GT(2 * analysis::rms(diff) / louder, 0.25) << "instruments " << a + 1 << " and " << b + 1;
        }
}

TEST(Ym2413Sound, AttackRateFifteenIsAtFullLevelOnTheFirstSample)
{
    struct Case {
        int ar;
        bool full_at_once;
    } cases[] = { { 15, true }, { 14, false }, { 12, false } };
    for (const Case& c : cases) {
        OpllPtr o = new_chip();
        auto w = [&](int a, int d) { OPLL_writeReg(o.get(), opll_uint(a), opll_uint(d)); };
        set_user_sine(w, c.ar);
        play_note(w, 0, 0, 0, 288, 4);
        OPLL_calc(o.get());
        EXPECT_EQ(o->slots[1].eg_out == 3, c.full_at_once) << "ar " << c.ar << ": " << o->slots[1].eg_out;
        calc(o.get(), 2000); // every non-zero rate gets there, ar 15 is just immediate
        EXPECT_EQ(o->slots[1].eg_out, 3u) << "ar " << c.ar;
    }
}

// Rewriting the key register with the key bit still set continues the note; a key off in
// between restarts it.
TEST(Ym2413Sound, RepeatedKeyOnDoesNotRestartTheEnvelope)
{
    struct Case {
        bool key_off_between;
        bool same_as_untouched;
    } cases[] = { { false, true }, { true, false } };
    for (const Case& c : cases) {
        OpllPtr touched = new_chip(), untouched = new_chip();
        for (OPLL* o : { touched.get(), untouched.get() }) {
            auto w = [&](int a, int d) { OPLL_writeReg(o, opll_uint(a), opll_uint(d)); };
            set_user_sine(w, 9); // a slow attack: a restart is clearly audible
            play_note(w, 0, 0, 0, 288, 4);
            calc(o, 1500);
        }
        if (c.key_off_between)
            OPLL_writeReg(touched.get(), 0x20, 0x09);
        OPLL_writeReg(touched.get(), 0x20, 0x19);
        EXPECT_EQ(calc(touched.get(), 3000) == calc(untouched.get(), 3000), c.same_as_untouched)
            << "key off between: " << c.key_off_between;
    }
}

TEST(Ym2413Sound, MutedChannelKeepsRunningAndContributesNothing)
{
    OpllPtr muted = new_chip(), open = new_chip();
    for (OPLL* o : { muted.get(), open.get() }) {
        auto w = [&](int a, int d) { OPLL_writeReg(o, opll_uint(a), opll_uint(d)); };
        play_note(w, 0, 3, 0, 300, 4);
    }
    EXPECT_EQ(OPLL_setMask(muted.get(), 1), 0u);
    std::vector<int16_t> out = calc(muted.get(), 3000);
    calc(open.get(), 3000);
    EXPECT_EQ(analysis::peak(out), 0);
    for (int s = 0; s < 2; s++) {
        EXPECT_EQ(muted->slots[s].phase, open->slots[s].phase) << "slot " << s;
        EXPECT_EQ(muted->slots[s].eg_counter, open->slots[s].eg_counter) << "slot " << s;
        EXPECT_EQ(muted->slots[s].eg_state, open->slots[s].eg_state) << "slot " << s;
    }
    EXPECT_EQ(OPLL_setMask(muted.get(), 0), 1u);
    EXPECT_GT(analysis::peak(calc(muted.get(), 3000)), 500);
}

// ---- Rhythm mode ----

template <class Chip> void set_drum_pitches(Chip& w)
{
    w(0x16, 0x20);
    w(0x26, 0x05);
    w(0x17, 0x50);
    w(0x27, 0x05);
    w(0x18, 0xC0);
    w(0x28, 0x01);
}

// Each drum sounds alone when the others are masked, the drums add up to the full mix, and a
// drum whose mask bit is set adds nothing.
TEST(Ym2413Rhythm, FiveDrumsSoundAndMaskedOnesAreSilent)
{
    const int all_drums = OPLL_MASK_HH | OPLL_MASK_CYM | OPLL_MASK_TOM | OPLL_MASK_SD | OPLL_MASK_BD;
    auto drums = [&](int mask) {
        Ym2413_Emu chip;
        EXPECT_EQ(chip.set_rate(FM_RATE, NTSC_CLOCK), 0);
        auto w = [&](int a, int d) { chip.write(a, d); };
        set_drum_pitches(w);
        chip.mute_voices(mask);
        w(0x0E, 0x3F);
        return render(chip, 12000);
    };
    std::vector<int16_t> full = drums(0);
    EXPECT_EQ(drums(0x1FF), full) << "melodic mask bits do not touch the drums";
    EXPECT_EQ(analysis::peak(drums(all_drums)), 0);

    std::vector<int> sum(full.size());
    for (int bit = 9; bit <= 13; bit++) {
        std::vector<int16_t> solo = drums(all_drums & ~(1 << bit));
        EXPECT_GT(analysis::rms(solo), 50) << "drum bit " << bit;
        for (size_t i = 0; i < sum.size(); i++)
            sum[i] += solo[i];
    }
    for (size_t i = 0; i < sum.size(); i++)
        ASSERT_EQ(int16_t(uint16_t(sum[i])), full[i]) << "sample " << i;
}

TEST(Ym2413Rhythm, SwitchingOnGivesChannelsSixToEightTheDrumPatches)
{
    OpllPtr o = new_chip();
    write(o.get(), { { 0x36, 0x30 }, { 0x37, 0x40 }, { 0x38, 0x50 } });
    for (int c = 6; c < 9; c++)
        write(o.get(), { { 0x10 + c, 0x80 }, { 0x20 + c, 0x18 } });
    calc(o.get(), 500);
    for (int c = 6; c < 9; c++)
        OPLL_writeReg(o.get(), opll_uint(0x20 + c), 0x08); // releasing, still sounding
    ASSERT_NE(o->slots[13].eg_state, opll_uint(OPLL_FINISH));

    OPLL_writeReg(o.get(), 0x0E, 0x20);
    for (int c = 6; c < 9; c++) {
        EXPECT_EQ(o->patch_number[c], opll_uint(10 + c)) << "channel " << c;
        EXPECT_EQ(o->slots[2 * c].patch, &o->patches[32 + 2 * (c - 6)]) << "channel " << c;
        EXPECT_EQ(o->slots[2 * c + 1].patch, &o->patches[32 + 2 * (c - 6) + 1]) << "channel " << c;
    }
    for (int s = 12; s < 18; s++)
        EXPECT_EQ(o->slots[s].eg_state, opll_uint(OPLL_FINISH)) << "slot " << s;
    EXPECT_EQ(o->slots[14].is_carrier, 1u);
    EXPECT_EQ(o->slots[16].is_carrier, 1u);
}

// Leaving rhythm mode: a channel gets its instrument (high nibble of 0x36..0x38) back at the
// first switching at which its drum slots are not keyed; the clearing write sees the old flags.
TEST(Ym2413Rhythm, SwitchingOffRestoresInstrumentsOnceDrumsAreReleased)
{
    struct Case {
        int keyed; // drums keyed before rhythm mode is switched off
        opll_uint after_clear[3]; // patch numbers of channels 6..8 after the clearing write
    } cases[] = {
        { 0x00, { 3, 4, 5 } },
        { 0x10, { 16, 4, 5 } }, // bass drum keyed
        { 0x08, { 3, 4, 5 } }, // snare alone does not hold channel 7
        { 0x09, { 3, 17, 5 } }, // snare and hi-hat do
        { 0x06, { 3, 4, 18 } }, // tom and cymbal hold channel 8
        { 0x1F, { 16, 17, 18 } },
    };
    for (const Case& c : cases) {
        OpllPtr o = new_chip();
        write(o.get(), { { 0x36, 0x30 }, { 0x37, 0x40 }, { 0x38, 0x50 } });
        OPLL_writeReg(o.get(), 0x0E, opll_uint(0x20 | c.keyed));
        OPLL_writeReg(o.get(), 0x0E, 0x00);
        for (int ch = 6; ch < 9; ch++)
            EXPECT_EQ(o->patch_number[ch], c.after_clear[ch - 6]) << "keyed " << c.keyed << " channel " << ch;

        OPLL_writeReg(o.get(), 0x20, 0x00); // any later switching, flags now clear
        for (int ch = 6; ch < 9; ch++) {
            EXPECT_EQ(o->patch_number[ch], opll_uint(ch - 3)) << "keyed " << c.keyed << " channel " << ch;
            EXPECT_EQ(o->slots[2 * ch].patch, &o->patches[2 * (ch - 3)]);
            EXPECT_EQ(o->slots[2 * ch].is_carrier, 0u) << "channel " << ch;
        }
    }
}

// A drum that is held keeps sounding through other writes, including rewrites of 0x0E that
// leave its bit set.
TEST(Ym2413Rhythm, HeldDrumIsNotCutByLaterWrites)
{
    OpllPtr held = new_chip(), untouched = new_chip();
    for (OPLL* o : { held.get(), untouched.get() }) {
        auto w = [&](int a, int d) { OPLL_writeReg(o, opll_uint(a), opll_uint(d)); };
        set_drum_pitches(w);
        w(0x0E, 0x30);
        calc(o, 300);
    }
    write(held.get(), { { 0x20, 0x00 }, { 0x0E, 0x30 }, { 0x0E, 0x30 }, { 0x25, 0x00 } });
    EXPECT_EQ(calc(held.get(), 2000), calc(untouched.get(), 2000));
    EXPECT_GT(analysis::rms(calc(held.get(), 2000)), 50);
}

// Exact samples of one operator pair and of each drum alone, worked out from the table formulas
// and the operator arithmetic (phase, envelope, level lookup, feedback, the carrier's two-sample
// average, the drums' noise and phase bits, the final x 8) independently of this code. The first
// plain-sine sample: phase_out 3, sine level 152, eg_out 3, amplitude 8, averaged 4, x 8 = 32.
// The hi-hat, cymbal and snare windows hold both outcomes of their phase bits, and of the noise
// bit where it counts.
TEST(Ym2413Sound, SamplesFollowTheOperatorArithmeticExactly)
{
    const std::vector<std::pair<int, int>> user_note = { { 0x30, 0x00 }, { 0x10, 0x00 }, { 0x20, 0x19 } };
    const std::vector<std::pair<int, int>> drums
        = { { 0x16, 0x20 }, { 0x26, 0x05 }, { 0x17, 0x50 }, { 0x27, 0x05 }, { 0x18, 0xC0 }, { 0x28, 0x01 } };
    const int all_drums = OPLL_MASK_HH | OPLL_MASK_CYM | OPLL_MASK_TOM | OPLL_MASK_SD | OPLL_MASK_BD;
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> setup, notes;
        int mask, skip;
        std::vector<int16_t> expected;
    } cases[] = {
        { "plain sine",
            { { 0, 0x20 }, { 1, 0x21 }, { 2, 0x3F }, { 3, 0 }, { 4, 0 }, { 5, 0xF0 }, { 6, 0 }, { 7, 0 } },
            user_note, 0, 0, { 32, 80, 144, 208, 280, 344 } },
        { "feedback 7 modulator",
            { { 0, 0x21 }, { 1, 0x21 }, { 2, 0 }, { 3, 7 }, { 4, 0xF0 }, { 5, 0xF0 }, { 6, 0 }, { 7, 0 } },
            user_note, 0, 0, { 400, -232, 792, 960, -416, 368 } },
        { "hi-hat", drums, { { 0x0E, 0x21 } }, all_drums & ~OPLL_MASK_HH, 299,
            { -880, -880, -208, 208, 208, 880 } },
        { "cymbal", drums, { { 0x0E, 0x22 } }, all_drums & ~OPLL_MASK_CYM, 299,
            { 2480, 2480, 2480, -2480, -2480, -2480 } },
        { "snare", drums, { { 0x0E, 0x28 } }, all_drums & ~OPLL_MASK_SD, 127,
            { 672, 3824, -672, -672, -672, -3824 } },
        { "tom", drums, { { 0x0E, 0x24 } }, all_drums & ~OPLL_MASK_TOM, 299,
            { -768, -688, -640, -544, -512, -432 } },
        { "bass drum", drums, { { 0x0E, 0x30 } }, all_drums & ~OPLL_MASK_BD, 299,
            { 96, 64, 32, 16, -16, -32 } },
    };
    for (const Case& c : cases) {
        OpllPtr o = new_chip();
        for (const auto& r : c.setup)
            OPLL_writeReg(o.get(), opll_uint(r.first), opll_uint(r.second));
        OPLL_setMask(o.get(), opll_uint(c.mask));
        for (const auto& r : c.notes)
            OPLL_writeReg(o.get(), opll_uint(r.first), opll_uint(r.second));
        calc(o.get(), c.skip);
        EXPECT_EQ(calc(o.get(), int(c.expected.size())), c.expected) << c.name;
    }
}

TEST(Ym2413Rhythm, VolumeRegistersSetDrumVolumes)
{
    OpllPtr o = new_chip();
    write(o.get(), { { 0x0E, 0x20 }, { 0x36, 0x9A }, { 0x37, 0x3C }, { 0x38, 0x51 } });
    EXPECT_EQ(o->slots[13].volume, 0xAu << 2) << "bass drum";
    EXPECT_EQ(o->slots[14].volume, 0x3u << 2) << "hi-hat";
    EXPECT_EQ(o->slots[15].volume, 0xCu << 2) << "snare";
    EXPECT_EQ(o->slots[16].volume, 0x5u << 2) << "tom";
    EXPECT_EQ(o->slots[17].volume, 0x1u << 2) << "cymbal";
    for (int c = 6; c < 9; c++)
        EXPECT_EQ(o->patch_number[c], opll_uint(10 + c)) << "the instrument nibble is not an instrument";
}

} // namespace

// ---- Robustness ----

// Any register, any value, at any moment: the chip stays inside its tables (checked by the
// sanitizer builds and the engine's assertions) and keeps producing sound.
TEST(Ym2413Robustness, RandomRegisterWritesKeepTheChipRunning)
{
    OpllPtr o = new_chip();
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245 + 12345;
        return seed >> 8;
    };
    int nonzero = 0;
    for (int round = 0; round < 3000; round++) {
        int writes = int(next() % 8);
        for (int i = 0; i < writes; i++)
            OPLL_writeReg(o.get(), next(), next());
        for (int16_t s : calc(o.get(), 40))
            nonzero += s != 0;
    }
    EXPECT_GT(nonzero, 0);
}

// The chip renders in blocks; pieces of any length (splitting runs, vectors and blocks anywhere)
// give the very samples of one sample at a time, through random writes, masks and rhythm mode.
TEST(Ym2413Robustness, PiecesOfAnyLengthMatchSingleSamples)
{
    OpllPtr single = new_chip();
    OpllPtr pieces = new_chip();
    uint32_t seed = 777;
    auto next = [&] {
        seed = seed * 1103515245 + 12345;
        return seed >> 8;
    };
    const int lengths[] = { 1, 3, 7, 8, 9, 31, 127, 128, 129, 255, 256, 257, 1000 };
    std::vector<int16_t> frames;
    long compared = 0, nonzero = 0;
    for (int round = 0; round < 400; round++) {
        const int writes = int(next() % 6);
        for (int i = 0; i < writes; i++) {
            // Mostly key-on notes, so that something sounds; the rest any register.
            const opll_uint reg = next() % 3 ? 0x20 + next() % 9 : next() % 0x40;
            const opll_uint data = reg >= 0x20 && reg < 0x29 ? 0x10 | (next() & 0x2F) : next() & 0xFF;
            OPLL_writeReg(single.get(), reg, data);
            OPLL_writeReg(pieces.get(), reg, data);
        }
        if (next() % 16 == 0) {
            const opll_uint mask = next() & 0x3FFF;
            OPLL_setMask(single.get(), mask);
            OPLL_setMask(pieces.get(), mask);
        }
        const int n = lengths[next() % (sizeof lengths / sizeof lengths[0])];
        frames.assign(size_t(n) * 2, 0x5555);
        OPLL_calc_frames(pieces.get(), frames.data(), n);
        for (int i = 0; i < n; i++) {
            const int16_t s = OPLL_calc(single.get());
            ASSERT_EQ(frames[2 * size_t(i)], s) << "round " << round << ", sample " << i << " of " << n;
            ASSERT_EQ(frames[2 * size_t(i) + 1], s) << "round " << round << ", sample " << i << " of " << n;
            compared++;
            nonzero += s != 0;
        }
    }
    EXPECT_GT(nonzero, compared / 4);
}

// Length of a VGM command without a data block, by its first byte.
size_t vgm_command_length(uint8_t cmd)
{
    if (cmd >= 0x30 && cmd <= 0x50)
        return 2;
    if ((cmd >= 0x51 && cmd <= 0x5F) || cmd == 0x61 || (cmd >= 0xA0 && cmd <= 0xBF))
        return 3;
    if (cmd >= 0xC0 && cmd <= 0xDF)
        return 4;
    if (cmd >= 0xE0)
        return 5;
    return 1;
}

// The YM2413 files among the shared real-world VGM files, their register writes played at the
// player's FM rate: they must render without a fault and sound.
TEST(Ym2413Robustness, RealFilesRenderAndSound)
{
    const std::string dir = MARLINET_SHARED_VGM_DIR;
    const char* files[] = { "jurjen74__msx-music-generator/demo_fm.vgm",
        "jurjen74__msx-music-generator/title_screen_fm.vgm", "kuma4649__mml2vgm/testOPLL.vgm" };
    if (!std::ifstream(dir + "/" + files[0]))
        GTEST_SKIP() << "no shared VGM folder";
    for (const char* name : files) {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        std::vector<uint8_t> vgm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(vgm.size(), 0x40u) << name;
        auto u32 = [&](size_t at) {
            return uint32_t(vgm[at]) | uint32_t(vgm[at + 1]) << 8 | uint32_t(vgm[at + 2]) << 16
                | uint32_t(vgm[at + 3]) << 24;
        };
        Ym2413_Emu chip;
        ASSERT_EQ(chip.set_rate(FM_RATE, u32(0x10) & 0x3FFFFFFF), 0) << name;
        size_t pos = u32(0x08) >= 0x150 && u32(0x34) ? 0x34 + u32(0x34) : 0x40;
        double pending = 0; // FM frames owed to the waits so far
        double sum_squares = 0;
        long frames = 0;
        std::vector<short> buf;
        auto wait = [&](unsigned ticks) {
            pending += ticks * FM_RATE / 44100;
            int n = int(pending);
            pending -= n;
            buf.resize(size_t(n) * 2);
            chip.run(n, buf.data());
            for (int i = 0; i < n; i++)
                sum_squares += double(buf[size_t(i) * 2]) * buf[size_t(i) * 2];
            frames += n;
        };
        while (pos < vgm.size() && vgm[pos] != 0x66) {
            uint8_t cmd = vgm[pos];
            size_t len = vgm_command_length(cmd);
            if (pos + len > vgm.size())
                break;
            if (cmd == 0x51)
                chip.write(vgm[pos + 1], vgm[pos + 2]);
            else if (cmd == 0x61)
                wait(unsigned(vgm[pos + 1] | vgm[pos + 2] << 8));
            else if (cmd == 0x62)
                wait(735);
            else if (cmd == 0x63)
                wait(882);
            else if ((cmd & 0xF0) == 0x70)
                wait(unsigned(cmd & 15) + 1);
            else if (cmd == 0x67 && pos + 7 <= vgm.size())
                len = 7 + u32(pos + 3);
            pos += len;
        }
        ASSERT_GT(frames, 0) << name;
        EXPECT_GT(std::sqrt(sum_squares / double(frames)), 30) << name;
    }
}

// ---- Envelope rates ----

// How fast the carrier's envelope counter moves in each stage, by the key-scale rate (KSR with
// the block and F-number), for the user instrument at 66150 Hz: attack at AR, decay at DR, the
// percussive sustain at RR, a sustained patch holding still. Keyed off with the sustain bit set a
// note releases at rate 5 whatever the patch says; without it a sustained patch releases at RR
// and a percussive one at rate 7. The steps are the chip's rate formulas worked out by hand.
TEST(Ym2413Envelope, EachStageMovesAtItsRateForTheKeyScale)
{
    struct Case {
        const char* what;
        OPLL_eg_state stage;
        int ar, dr, sl, rr;
        bool sustained; // the patch's EG type bit
        bool ksr;
        bool sustain_bit; // bit 5 of register 0x20
        int block, fnum;
        opll_uint step; // counter increase per sample
    } cases[] = {
        // clang-format off
        { "attack, key scale 2",            OPLL_ATTACK,  8, 0, 15, 0, true,  false, false, 4, 0x100, 6926 },
        { "attack, key scale 9",            OPLL_ATTACK,  8, 0, 15, 0, true,  true,  false, 4, 0x100, 23088 },
        { "attack, key scale 15",           OPLL_ATTACK, 12, 0, 15, 0, true,  true,  false, 7, 0x1FF, 1034343 },
        { "decay, key scale 2",             OPLL_DECAY,  15, 6, 15, 0, true,  false, false, 4, 0x100, 144 },
        { "decay, key scale 9",             OPLL_DECAY,  15, 6, 15, 0, true,  true,  false, 4, 0x100, 481 },
        { "decay 15, key scale 15",         OPLL_DECAY,  15, 15, 15, 0, true, true,  false, 7, 0x1FF, 86195 },
        { "percussive sustain, scale 2",    OPLL_SUSTAIN, 15, 0, 0, 4, false, false, false, 4, 0x100, 36 },
        { "percussive sustain, scale 9",    OPLL_SUSTAIN, 15, 0, 0, 4, false, true,  false, 4, 0x100, 120 },
        { "percussive sustain, sustain bit", OPLL_SUSTAIN, 15, 0, 0, 4, false, true, true,  4, 0x100, 120 },
        { "sustained patch holds",          OPLL_SUSHOLD, 15, 0, 0, 4, true,  true,  false, 4, 0x100, 0 },
        { "release with sustain bit",       OPLL_RELEASE, 15, 0, 0, 2, true,  false, true,  4, 0x100, 72 },
        { "release with sustain bit, 9",    OPLL_RELEASE, 15, 0, 0, 12, false, true, true,  4, 0x100, 241 },
        { "release with sustain bit, 15",   OPLL_RELEASE, 15, 0, 0, 12, true, true,  true,  7, 0x1FF, 673 },
        { "release with sustain bit, 0",    OPLL_RELEASE, 15, 0, 0, 12, true, true,  true,  0, 0x050, 48 },
        { "sustained release at RR",        OPLL_RELEASE, 15, 0, 0, 3, true,  false, false, 4, 0x100, 18 },
        { "sustained release at RR, 9",     OPLL_RELEASE, 15, 0, 0, 3, true,  true,  false, 4, 0x100, 60 },
        { "percussive release at 7, 9",     OPLL_RELEASE, 15, 0, 0, 3, false, true,  false, 4, 0x100, 962 },
        { "percussive release at 7, 2",     OPLL_RELEASE, 15, 0, 0, 12, false, false, false, 4, 0x100, 289 },
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpllPtr o = new_chip();
        const int key_reg = (c.sustain_bit ? 0x20 : 0) | (c.block << 1) | (c.fnum >> 8);
        write(o.get(),
            { { 0x00, 0x20 }, { 0x01, (c.sustained ? 0x20 : 0) | (c.ksr ? 0x10 : 0) | 1 }, { 0x02, 0x3F },
                { 0x03, 0 }, { 0x04, 0 }, { 0x05, c.ar << 4 | c.dr }, { 0x06, 0 }, { 0x07, c.sl << 4 | c.rr },
                { 0x30, 0x00 }, { 0x10, c.fnum & 0xFF }, { 0x20, 0x10 | key_reg } });
        const __OPLL_SLOT& carrier = o->slots[1];
        int samples = 16;
        if (c.stage == OPLL_ATTACK) {
            samples = 1; // the fastest attack is over in a few samples
        } else if (c.stage == OPLL_DECAY) {
            calc(o.get(), 1); // attack 15: in decay after the first sample
        } else {
            calc(o.get(), 2); // attack 15 and sustain level 0: at the sustain level after two
            if (c.stage == OPLL_RELEASE)
                write(o.get(), { { 0x20, key_reg } });
        }
        ASSERT_EQ(carrier.eg_state, opll_uint(c.stage));
        const opll_uint before = carrier.eg_counter;
        calc(o.get(), samples);
        EXPECT_EQ(carrier.eg_state, opll_uint(c.stage));
        EXPECT_EQ(carrier.eg_counter - before, opll_uint(samples) * c.step);
    }
}
