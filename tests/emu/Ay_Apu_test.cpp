#include "Ay_Apu.h"

#include "Analysis.h"
#include "PsgRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

const long psg_clock = 3579545;
const long sample_rate = 44100;
const blip_time_t frame_ticks = 59659; // about 1/60 s
const double latency = 8; // samples from a change to the middle of its step

// Output units per unit of channel amplitude at volume 1.0.
const double amp_unit = 65536 * 0.7 / (3 * 255);

// The chip driven by writes at the current time into one buffer at its clock, without a
// high-pass so that constant levels read back as they are.
class AyRig {
public:
    explicit AyRig(long clock = psg_clock)
        : output(clock, sample_rate)
    {
        apu.output(&buf);
    }

    void write(int addr, int data) { apu.write(now, addr, data); }
    void tone(int channel, int tp)
    {
        write(channel * 2, tp & 0xFF);
        write(channel * 2 + 1, tp >> 8);
    }

    void run(long ticks) { psgtest::runFrames(ticks, frame_ticks, now, elapsed, [this] { end_frame(); }); }
    void run_seconds(double s) { run(std::lround(s * psg_clock)); }
    void finish() { end_frame(); }

    // Sample index at which a change at absolute tick t is half done (the buffer's own
    // fixed-point tick length, not the exact ratio, is what places it).
    double sample_of(double t) const { return t * buf.clock_rate_factor(psg_clock) / 65536.0 + latency; }
    double tick_of(double sample) const
    {
        return (sample - latency) * 65536.0 / buf.clock_rate_factor(psg_clock);
    }
    int16_t at_tick(double t) const { return out.at(static_cast<size_t>(std::lround(sample_of(t)))); }

    Ay_Apu apu;
    psgtest::CapturedOutput output;
    Blip_Buffer& buf = output.buf;
    std::vector<int16_t>& out = output.out;
    long elapsed = 0;

private:
    blip_time_t now = 0;

    void end_frame()
    {
        apu.end_frame(now);
        output.end_frame(now);
        now = 0;
    }
};

// The chip's level curve: 255 x 2^((n - 15) / 2), about 3 dB a step, and nothing at 0.
double level_amp(int n)
{
    return n ? std::floor(255 * std::pow(2.0, (n - 15) / 2.0) + 0.5) : 0;
}

std::vector<int16_t> centred(const std::vector<int16_t>& v)
{
    double sum = 0;
    for (int16_t s : v)
        sum += s;
    int mean = static_cast<int>(std::lround(sum / v.size()));
    std::vector<int16_t> r;
    for (int16_t s : v)
        r.push_back(static_cast<int16_t>(s - mean));
    return r;
}

TEST(AyApu, ToneValueGivesClockOver32TP)
{
    struct Case {
        int channel, tp;
    } const cases[] = { { 0, 4095 }, { 0, 254 }, { 1, 100 }, { 2, 30 }, { 1, 8 }, { 2, 7 } };
    for (Case c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << " TP " << c.tp);
        AyRig rig;
        rig.tone(c.channel, c.tp);
        rig.write(7, 0xFF & ~(1 << c.channel));
        rig.write(8 + c.channel, 15);
        rig.run_seconds(1.0);
        rig.finish();
        double expected = double(psg_clock) / (32.0 * c.tp);
        std::vector<int16_t> sound = centred(analysis::slice(rig.out, 100, rig.out.size() - 200));
        double f = analysis::zeroCrossingPitch(sound, sample_rate);
        EXPECT_LT(std::fabs(analysis::cents(f, expected)), 3.0) << f << " Hz, expected " << expected;
        // The square swings between nothing and the full level.
        if (c.tp >= 100) {
            EXPECT_NEAR(255 * amp_unit / 2, analysis::rms(sound), 0.03 * 255 * amp_unit);
        }
    }
}

// At 3579545 Hz periods up to 109 ticks are too high to carry: an enabled tone there becomes a
// constant at half its level instead of an aliased whistle.
TEST(AyApu, InaudibleTonesBecomeAConstantHalfLevel)
{
    for (int tp : { 0, 1, 6, 7 }) {
        SCOPED_TRACE(testing::Message() << "TP " << tp);
        AyRig rig;
        rig.tone(0, tp);
        rig.write(7, 0xFE);
        rig.write(8, 15);
        rig.run_seconds(0.1);
        rig.finish();
        std::vector<int16_t> settled = analysis::slice(rig.out, 100, rig.out.size() - 200);
        if (tp <= 6) {
            EXPECT_TRUE(analysis::isFlat(settled, 2));
            EXPECT_NEAR(127 * amp_unit, settled[0], 0.001 * 127 * amp_unit + 2);
        } else {
            EXPECT_GT(analysis::rms(settled), 0.1 * 255 * amp_unit);
        }
    }
}

// With tone and noise both off a channel outputs its level as a constant, so each register value
// reads back directly.
TEST(AyApu, FixedLevelsFollowTheLevelCurve)
{
    AyRig rig;
    double const step = 0.01;
    for (int n = 0; n < 16; n++) {
        rig.write(9, n);
        rig.run_seconds(step);
    }
    rig.finish();
    for (int n = 0; n < 16; n++) {
        SCOPED_TRACE(testing::Message() << "level " << n);
        double t = (n + 0.5) * step * psg_clock;
        EXPECT_NEAR(level_amp(n) * amp_unit, rig.at_tick(t), 0.001 * level_amp(n) * amp_unit + 2);
    }
}

// The level of the envelope's step s (0-based) for shape register values 8..15.
int envelope_level(int shape, int s)
{
    int const ramp = s % 16;
    bool const first = s < 16;
    bool const odd_segment = (s / 16) % 2 == 1;
    switch (shape) {
    case 8:
        return 15 - ramp; // saw down
    case 9:
        return first ? 15 - ramp : 0; // down, then silent
    case 10:
        return odd_segment ? ramp : 15 - ramp; // triangle, starting down
    case 11:
        return first ? 15 - ramp : 15; // down, then held high
    case 12:
        return ramp; // saw up
    case 13:
        return first ? ramp : 15; // up, then held high
    case 14:
        return odd_segment ? 15 - ramp : ramp; // triangle, starting up
    case 15:
        return first ? ramp : 0; // up, then silent
    }
    return -1;
}

TEST(AyApu, EnvelopeShapesStepThroughTheirSegments)
{
    int const ep = 100; // 3200 ticks a step
    int const steps = 64;
    // The register has four bits: a byte with more set acts as its low four.
    for (int shape : { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0x1A, 0xF3 }) {
        SCOPED_TRACE(testing::Message() << "shape " << shape);
        int const low = shape & 15;
        int const acts_as = low >= 8 ? low : (low & 4) ? 15 : 9;
        AyRig rig;
        rig.write(11, ep);
        rig.write(12, 0);
        rig.write(8, 0x10);
        rig.run(1000);
        long const start = rig.elapsed;
        rig.write(13, shape);
        rig.run(steps * ep * 32 + 1000);
        rig.finish();
        for (int s = 0; s < steps; s++) {
            double t = start + (s + 0.5) * ep * 32;
            ASSERT_NEAR(level_amp(envelope_level(acts_as, s)) * amp_unit, rig.at_tick(t), 20) << "step " << s;
        }
    }
}

// Shape 9 ends in silence: after its 16 steps a tone on the channel is no longer heard.
TEST(AyApu, EnvelopeThatEndsSilentSilencesTheTone)
{
    AyRig rig;
    rig.tone(0, 254);
    rig.write(7, 0xFE);
    rig.write(11, 50);
    rig.write(8, 0x10);
    rig.write(13, 9);
    rig.run(16 * 50 * 32);
    size_t const ended = static_cast<size_t>(rig.sample_of(rig.elapsed)) + 8;
    rig.run_seconds(0.5);
    rig.finish();
    EXPECT_GT(analysis::rms(analysis::slice(rig.out, 0, ended / 2)), 0.05 * 255 * amp_unit);
    EXPECT_TRUE(analysis::isFlat(analysis::slice(rig.out, ended, rig.out.size() - ended), 1));
}

// A new tone period moves only the transition under way, by the difference of the periods, and
// never to before the write.
TEST(AyApu, PeriodChangeMidToneShiftsOnlyTheNextTransition)
{
    struct Case {
        int new_tp;
        long next; // ticks from the last transition before the write to the next one
    } const cases[] = { { 2000, 16000 + 16000 }, { 1500, 16000 + 8000 }, { 200, 5000 } };
    for (Case c : cases) {
        SCOPED_TRACE(testing::Message() << "new TP " << c.new_tp);
        AyRig rig;
        rig.tone(0, 1000); // 16000 ticks a half cycle, the first one shortened by the reset period
        rig.write(7, 0xFE);
        rig.write(8, 15);
        long const last = 3 * 16000 - 16;
        rig.run(last + 5000);
        rig.tone(0, c.new_tp);
        rig.run(200000);
        rig.finish();

        // Half-level crossings, in ticks.
        double const mid = 255 * amp_unit / 2;
        std::vector<double> crossings;
        for (size_t i = 0; i + 1 < rig.out.size(); i++) {
            if ((rig.out[i] - mid) * (rig.out[i + 1] - mid) < 0) {
                double frac = (mid - rig.out[i]) / (rig.out[i + 1] - rig.out[i]);
                double t = rig.tick_of(i + frac);
                if (t > last - 1000)
                    crossings.push_back(t);
            }
        }
        ASSERT_GE(crossings.size(), 4u);
        double const tolerance = double(psg_clock) / sample_rate;
        EXPECT_NEAR(last, crossings[0], tolerance);
        EXPECT_NEAR(last + c.next, crossings[1], tolerance);
        EXPECT_NEAR(last + c.next + 16.0 * c.new_tp, crossings[2], tolerance);
        EXPECT_NEAR(last + c.next + 32.0 * c.new_tp, crossings[3], tolerance);
    }
}

// The noise has no pitch, and a longer noise period gives a darker noise.
TEST(AyApu, NoiseIsAperiodicAndFollowsItsPeriod)
{
    double crossing_rate[2] = {};
    int const periods[2] = { 4, 31 };
    for (int i = 0; i < 2; i++) {
        AyRig rig;
        rig.write(6, periods[i]);
        rig.write(7, 0xF7); // noise on channel A only
        rig.write(8, 15);
        rig.run_seconds(0.5);
        rig.finish();
        std::vector<int16_t> sound = centred(analysis::slice(rig.out, 100, rig.out.size() - 200));
        EXPECT_GT(analysis::rms(sound), 0.3 * 255 * amp_unit);
        EXPECT_EQ(0, analysis::pitch(sound, sample_rate, 50, 2000));
        crossing_rate[i] = analysis::zeroCrossingPitch(sound, sample_rate);
    }
    EXPECT_GT(crossing_rate[0], 3 * crossing_rate[1]);
}

// Period registers of 0 count as 1. The tone is checked on a clock slow enough for its period
// of 16 ticks to be audible (at 3579545 Hz both would be the constant of an inaudible tone).
TEST(AyApu, ZeroPeriodsActAsOne)
{
    auto tone = [](int tp) {
        AyRig rig(100000); // 16 ticks a half cycle: 3125 Hz
        rig.tone(0, tp);
        rig.write(7, 0xFE);
        rig.write(8, 15);
        rig.run(20000);
        rig.finish();
        return rig.out;
    };
    auto noise = [](int np) {
        AyRig rig;
        rig.write(6, np);
        rig.write(7, 0xF7);
        rig.write(8, 15);
        rig.run_seconds(0.1);
        rig.finish();
        return rig.out;
    };
    EXPECT_GT(analysis::rms(centred(tone(1))), 0.3 * 255 * amp_unit);
    EXPECT_TRUE(tone(0) == tone(1));
    EXPECT_FALSE(tone(2) == tone(1));
    EXPECT_TRUE(noise(0) == noise(1));
    EXPECT_FALSE(noise(2) == noise(1));
}

// With tone and noise both on, the noise is heard only while the square is high.
TEST(AyApu, ToneGatesTheNoiseWhenBothAreOn)
{
    AyRig rig;
    rig.tone(0, 1000); // halves of 16000 ticks; the first, low, ends 16 ticks early
    rig.write(6, 4);
    rig.write(7, 0xF6);
    rig.write(8, 15);
    rig.run(10 * 16000);
    rig.finish();
    for (int half = 0; half < 10; half++) {
        SCOPED_TRACE(testing::Message() << "half cycle " << half);
        double start = rig.sample_of(half * 16000.0 - 16 + 1000);
        size_t count = static_cast<size_t>(rig.sample_of(14000) - latency);
        std::vector<int16_t> part = analysis::slice(rig.out, static_cast<size_t>(start), count);
        if (half % 2 == 0) {
            EXPECT_EQ(0, analysis::peak(part));
        } else {
            EXPECT_GT(analysis::rms(part), 0.2 * 255 * amp_unit);
        }
    }
}

// Output sample (of rig.out) in which every kernel tap of a change at absolute tick t has been
// summed: the quality-12 kernel of a change in sample n touches elements n+2 .. n+13.
size_t settled_after(blip_time_t t, blip_ulong factor)
{
    return static_cast<size_t>((static_cast<uint64_t>(t) * factor) >> BLIP_BUFFER_ACCURACY) + 14;
}

// Level 255 at volume 1.0: delta_factor 30 (0.7 / 765 x 2^30 / 32768 = 29.98, rounded) times a
// kernel unit of 32768, read back 14 bits down.
const int full_level = 255 * 30 * 2;

// Tone A = 0x100 after reset: the first half cycle is short by the reset period of 16 ticks, then
// the square switches every 4096 ticks between exactly nothing and the full level.
TEST(AyApu, SquareSwitchesEvery4096TicksBetweenExactLevels)
{
    AyRig rig;
    rig.write(0, 0x00);
    rig.write(1, 0x01);
    rig.write(7, 0x3E);
    rig.write(8, 15);
    rig.run(4080 + 20 * 4096);
    rig.finish();
    blip_ulong const factor = rig.buf.clock_rate_factor(psg_clock);
    ASSERT_EQ(807u, factor);
    for (size_t s = 0; s + 12 < settled_after(4080, factor); s++)
        ASSERT_EQ(0, rig.out[s]) << "sample " << s;
    for (int k = 0; k < 19; k++) {
        size_t const from = settled_after(4080 + 4096 * k, factor);
        size_t const to = settled_after(4080 + 4096 * (k + 1), factor) - 12;
        for (size_t s = from; s <= to; s++)
            ASSERT_EQ(k % 2 == 0 ? full_level : 0, rig.out[s]) << "half cycle " << k << " sample " << s;
    }
}

// Noise alone on channel A follows bit 0 of the 17-bit register, which shifts right with taps
// 0x12000 once every 32 x NP ticks, starting from 1 at the first step.
TEST(AyApu, NoiseLevelFollowsThe17BitRegister)
{
    int const np = 31;
    blip_time_t const step = np * 32;
    int const steps = 500;
    AyRig rig;
    rig.write(6, np);
    rig.write(7, 0xF7);
    rig.write(8, 15);
    rig.run(step * (steps + 1));
    rig.finish();
    blip_ulong const factor = rig.buf.clock_rate_factor(psg_clock);
    uint32_t lfsr = 1;
    for (int k = 0; k < steps; k++) {
        lfsr = (lfsr >> 1) ^ ((lfsr & 1) ? 0x12000 : 0);
        // The one sample between this step's kernel and the next one's.
        size_t const s = settled_after(step * (k + 1), factor) - 12;
        ASSERT_EQ((lfsr & 1) ? full_level : 0, rig.out.at(s)) << "step " << k;
    }
}

// Arguments out of range would index past the channels or the registers: they end the process.
TEST(AyApuDeathTest, ContractViolationsEndTheProcess)
{
    Ay_Apu apu;
    EXPECT_DEATH(apu.osc_output(3, nullptr), "i < osc_count");
    EXPECT_DEATH(apu.write(0, 16, 0), "addr < reg_count");
    apu.write(100, 8, 15);
    EXPECT_DEATH(apu.write(50, 8, 15), "final_end_time >= last_time");
}

} // namespace
