#include "Sms_Apu.h"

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

// Output units per unit of voice amplitude at volume 1.0.
const double amp_unit = 65536 * 0.85 / 512;

using Channel = psgtest::CapturedOutput;

// The chip driven by writes at the current time, with its voices in three stereo buffers.
class SmsRig {
public:
    explicit SmsRig(long clock = psg_clock)
        : clock(clock)
        , center(clock)
        , left(clock)
        , right(clock)
    {
        apu.output(&center.buf, &left.buf, &right.buf);
    }

    void write(int data) { apu.write_data(now, data); }
    void stereo(int data) { apu.write_ggstereo(now, data); }
    void tone(int voice, int n)
    {
        write(0x80 | voice << 5 | (n & 15));
        write((n >> 4) & 0x3F);
    }
    void attenuation(int voice, int att) { write(0x90 | voice << 5 | att); }

    // Lets time pass, ending frames as they fill.
    void run(long ticks) { psgtest::runFrames(ticks, frame_ticks, now, elapsed, [this] { end_frame(); }); }
    void run_seconds(double s) { run(std::lround(s * clock)); }
    void finish() { end_frame(); }

    // Sample index at which a change at absolute tick t is half done (the buffer's own
    // fixed-point tick length, not the exact ratio, is what places it).
    double sample_of(double t) const { return t * center.buf.clock_rate_factor(clock) / 65536.0 + latency; }
    size_t sample_now() const { return static_cast<size_t>(sample_of(elapsed)); }

    long const clock;
    Sms_Apu apu;
    Channel center, left, right;
    long elapsed = 0;

private:
    blip_time_t now = 0;

    void end_frame()
    {
        apu.end_frame(now);
        center.end_frame(now);
        left.end_frame(now);
        right.end_frame(now);
        now = 0;
    }
};

std::vector<int16_t> tail(const std::vector<int16_t>& v, size_t from)
{
    return analysis::slice(v, from, v.size() - from);
}

TEST(SmsApu, ToneValueGivesClockOver32N)
{
    struct Case {
        int voice, n;
    } const cases[] = { { 0, 1023 }, { 0, 254 }, { 1, 100 }, { 2, 20 }, { 1, 9 } };
    for (Case c : cases) {
        SCOPED_TRACE(testing::Message() << "voice " << c.voice << " N " << c.n);
        SmsRig rig;
        rig.tone(c.voice, c.n);
        rig.attenuation(c.voice, 0);
        rig.run_seconds(1.0);
        rig.finish();
        double expected = double(psg_clock) / (32.0 * c.n);
        double f = analysis::zeroCrossingPitch(tail(rig.center.out, 100), sample_rate);
        EXPECT_LT(std::fabs(analysis::cents(f, expected)), 3.0) << f << " Hz, expected " << expected;
    }
}

TEST(SmsApu, ToneValuesUpTo8AreSilentAnd9Sounds)
{
    for (int n : { 0, 1, 8, 9 }) {
        SCOPED_TRACE(testing::Message() << "N " << n);
        SmsRig rig;
        rig.tone(0, n);
        rig.attenuation(0, 0);
        rig.run_seconds(0.2);
        rig.finish();
        double level = analysis::rms(tail(rig.center.out, 100));
        if (n <= 8)
            EXPECT_EQ(0, analysis::peak(rig.center.out));
        else
            EXPECT_GT(level, 0.5 * 64 * amp_unit);
    }
}

// A square at attenuation 15 keeps counting its half cycles, across frames too, so when it is
// turned up it sounds exactly as one that was audible all along.
TEST(SmsApu, SilencedSquareKeepsItsPhaseAndResumesOnItsGrid)
{
    SmsRig silenced, reference;
    for (SmsRig* rig : { &silenced, &reference }) {
        rig->tone(0, 300); // 4800 ticks a half cycle, not a divisor of the frame
        rig->attenuation(0, rig == &silenced ? 15 : 0);
    }
    long const quiet = 2 * frame_ticks + 8000; // 27 half cycles: an odd count flips the phase
    silenced.run(quiet);
    reference.run(quiet);
    size_t const resumed = silenced.sample_now();
    silenced.attenuation(0, 0);
    silenced.run_seconds(0.1);
    reference.run_seconds(0.1);
    silenced.finish();
    reference.finish();
    EXPECT_EQ(0, analysis::peak(analysis::slice(silenced.center.out, 0, resumed - 16)));
    ASSERT_EQ(reference.center.out.size(), silenced.center.out.size());
    // Equal but for the rounding of the one extra step at the resumption; a half cycle out of
    // place would differ by twice the level.
    int worst = 0;
    for (size_t k = resumed + 16; k < silenced.center.out.size(); k++)
        worst = std::max(worst, std::abs(silenced.center.out[k] - reference.center.out[k]));
    EXPECT_LE(worst, 2);
    EXPECT_GT(analysis::rms(tail(silenced.center.out, resumed + 16)), 0.5 * 64 * amp_unit);
}

TEST(SmsApu, AttenuationFollowsTheVolumeTable)
{
    int const amplitudes[16] = { 64, 50, 39, 31, 24, 19, 15, 12, 9, 7, 5, 4, 3, 2, 1, 0 };
    SmsRig rig;
    rig.tone(1, 254);
    double const step = 0.1;
    for (int att = 0; att < 16; att++) {
        rig.attenuation(1, att);
        rig.run_seconds(step);
    }
    rig.finish();
    double full = 0;
    for (int att = 0; att < 16; att++) {
        SCOPED_TRACE(testing::Message() << "attenuation " << att);
        size_t begin = static_cast<size_t>((att + 0.2) * step * sample_rate);
        double level
            = analysis::rms(analysis::slice(rig.center.out, begin, size_t(0.6 * step * sample_rate)));
        if (att == 0) {
            full = level;
            // A square of amplitude 64 swings +-64 units about zero.
            EXPECT_NEAR(64 * amp_unit, level, 0.03 * 64 * amp_unit);
        }
        EXPECT_NEAR(amplitudes[att] / 64.0, level / full, 0.005);
    }
}

TEST(SmsApu, DataByteBeforeAnyLatchSetsTheHighToneBitsOfSquare0)
{
    SmsRig rig;
    rig.write(0x04); // tone value 0x040
    rig.attenuation(0, 0);
    rig.run_seconds(0.5);
    rig.finish();
    double expected = double(psg_clock) / (32.0 * 0x40);
    double f = analysis::zeroCrossingPitch(tail(rig.center.out, 100), sample_rate);
    EXPECT_LT(std::fabs(analysis::cents(f, expected)), 3.0) << f;
}

// Periodic noise circulates one pulse through the register: a buzz at the shift rate divided by
// the number of stages.
TEST(SmsApu, PeriodicNoisePitchFollowsRateAndRegisterWidth)
{
    struct Case {
        unsigned feedback;
        int width;
        int control;
        int square2; // tone value of square 2, for rate 3
        double half_step;
        int stages;
    } const cases[] = {
        { 0, 0, 0xE0, 0, 256, 16 },
        { 0, 0, 0xE1, 0, 512, 16 },
        { 0, 0, 0xE2, 0, 1024, 16 },
        { 0, 0, 0xE3, 20, 16 * 20, 16 },
        { 0x0009, 16, 0xE0, 0, 256, 16 },
        { 0x0006, 15, 0xE0, 0, 256, 15 },
        // A width of 0, or one too wide for the register, means the Master System's noise.
        { 0x0006, 0, 0xE0, 0, 256, 16 },
        { 0x0006, 33, 0xE0, 0, 256, 16 },
    };
    for (Case c : cases) {
        SCOPED_TRACE(
            testing::Message() << "control " << std::hex << c.control << " width " << std::dec << c.width);
        SmsRig rig;
        rig.apu.reset(c.feedback, c.width);
        if (c.square2)
            rig.tone(2, c.square2);
        rig.write(c.control);
        rig.attenuation(3, 0);
        rig.run_seconds(0.5);
        rig.finish();
        double expected = double(psg_clock) / (2 * c.half_step * c.stages);
        double f = analysis::pitch(tail(rig.center.out, 2000), sample_rate, 50, 2000);
        EXPECT_LT(std::fabs(analysis::cents(f, expected)), 5.0) << f << " Hz, expected " << expected;
    }
}

// White noise has no pitch and only repeats after its register's whole sequence; the fastest
// rates here (square 2 at tone value 1, 32 ticks a shift, or at 0, which shifts every 16 ticks)
// with a clock of that many ticks a sample make one shift exactly one output sample.
TEST(SmsApu, WhiteNoiseRepeatsOnlyAfterTheRegisterSequence)
{
    struct Case {
        unsigned feedback;
        int width;
        long sequence; // shifts before the output repeats
        int square2; // tone value of square 2
        int ticks_per_shift;
    } const cases[] = { { 0, 0, 57337, 1, 32 }, { 0x0006, 15, 11811, 1, 32 }, { 0, 0, 57337, 0, 16 } };
    for (Case c : cases) {
        SCOPED_TRACE(testing::Message() << "feedback " << c.feedback << " width " << c.width << " N " << c.square2);
        SmsRig rig(sample_rate * c.ticks_per_shift);
        rig.apu.reset(c.feedback, c.width);
        rig.tone(2, c.square2);
        rig.write(0xE7);
        rig.attenuation(3, 0);
        long const window = 10000;
        rig.run(c.ticks_per_shift * (1000 + c.sequence + window + 100));
        rig.finish();
        std::vector<int16_t> const& out = rig.center.out;

        EXPECT_GT(analysis::rms(analysis::slice(out, 1000, window)), 0.5 * 64 * amp_unit);
        auto mismatches = [&](long lag) {
            long count = 0;
            for (long i = 1000; i < 1000 + window; i++)
                count += std::abs(out[i] - out[i + lag]) > 8;
            return count;
        };
        EXPECT_EQ(0, mismatches(c.sequence));
        EXPECT_GT(mismatches(c.sequence - 1), window / 4);
        EXPECT_GT(mismatches(c.width == 15 ? 15 : 16), window / 4); // one periodic cycle
    }
    SmsRig rig;
    rig.write(0xE4);
    rig.attenuation(3, 0);
    rig.run_seconds(0.5);
    rig.finish();
    EXPECT_EQ(0, analysis::pitch(tail(rig.center.out, 2000), sample_rate, 50, 2000));
}

// The pulse of periodic noise first falls 14 shifts after a noise write, whatever the register
// held before: the write restarts it at 0x8000, even when it only changes the rate.
TEST(SmsApu, NoiseWriteRestartsTheShiftRegister)
{
    SmsRig rig;
    rig.write(0xE0); // periodic, 512 ticks a shift
    rig.attenuation(3, 0);
    rig.run(3 * 8192 + 4000);
    long const write_tick = rig.elapsed;
    rig.write(0xE1); // periodic, 1024 ticks a shift; the old shift grid runs out first
    rig.run(60000);
    rig.finish();

    std::vector<int16_t> const& out = rig.center.out;
    size_t first_low = 0;
    for (size_t i = static_cast<size_t>(rig.sample_of(write_tick)) + 8; i < out.size(); i++) {
        if (out[i] < -32 * amp_unit) {
            first_low = i;
            break;
        }
    }
    ASSERT_NE(0u, first_low);
    double earliest = rig.sample_of(write_tick + 14 * 1024);
    double latest = rig.sample_of(write_tick + 14 * 1024 + 512);
    EXPECT_GE(first_low, earliest - 1);
    EXPECT_LE(first_low, latest + 1);
}

// Bit i of the stereo byte sends voice i to the right, bit i + 4 to the left; both is the centre
// buffer and neither is no buffer at all.
TEST(SmsApu, GameGearStereoRoutesEachVoice)
{
    enum { none, right, left, both };
    for (int voice = 0; voice < 4; voice++) {
        for (int route : { none, right, left, both }) {
            SCOPED_TRACE(testing::Message() << "voice " << voice << " route " << route);
            // The other voices go the opposite way, so a wrong bit shows up.
            int data = 0;
            for (int v = 0; v < 4; v++) {
                int r = v == voice ? route : 3 - route;
                data |= ((r & 1) << v) | ((r >> 1) << (v + 4));
            }
            SmsRig rig;
            rig.stereo(data);
            if (voice < 3)
                rig.tone(voice, 254);
            else
                rig.write(0xE4);
            rig.attenuation(voice, 0);
            rig.run_seconds(0.1);
            rig.finish();
            double const heard = 0.3 * 64 * amp_unit;
            EXPECT_EQ(route == both, analysis::rms(rig.center.out) > heard);
            EXPECT_EQ(route == left, analysis::rms(rig.left.out) > heard);
            EXPECT_EQ(route == right, analysis::rms(rig.right.out) > heard);
            EXPECT_LT(analysis::peak(rig.center.out), route == both ? 32767 : 1);
            EXPECT_LT(analysis::peak(rig.left.out), route == left ? 32767 : 1);
            EXPECT_LT(analysis::peak(rig.right.out), route == right ? 32767 : 1);
        }
    }
}

// Moving a sounding voice to another side takes its level out of the side it leaves, so no
// offset is left standing there.
TEST(SmsApu, StereoSwitchLeavesNoLevelBehind)
{
    SmsRig rig;
    rig.stereo(0xF0);
    rig.tone(0, 1023);
    rig.attenuation(0, 0);
    rig.write(0xE4);
    rig.attenuation(3, 0);
    rig.run(12345); // mid half-cycle of the square
    size_t const switched = rig.sample_now();
    rig.stereo(0x0F);
    rig.run_seconds(0.2);
    rig.finish();
    std::vector<int16_t> after = tail(rig.left.out, switched + 16);
    EXPECT_LT(analysis::peak(after), 2);
    EXPECT_GT(analysis::rms(tail(rig.right.out, switched + 16)), 0.5 * 64 * amp_unit);
}

// Output sample in which every kernel tap of a change at absolute tick t has been summed: the
// quality-12 kernel of a change in sample n touches elements n+2 .. n+13.
size_t settled_after(long t, blip_ulong factor)
{
    return static_cast<size_t>((static_cast<uint64_t>(t) * factor) >> BLIP_BUFFER_ACCURACY) + 14;
}

// Tone value 256 at attenuation 0 starts high at tick 0 and switches every 4096 ticks between
// exactly +-6912: amplitude 64 times delta_factor 54 (0.85 / 512 x 2^30 / 32768 = 54.4, rounded)
// times a kernel unit of 32768, read back 14 bits down.
TEST(SmsApu, SquareSwitchesEvery4096TicksBetweenExactLevels)
{
    int const level = 64 * 54 * 2;
    SmsRig rig;
    rig.tone(0, 256);
    rig.attenuation(0, 0);
    rig.run(20 * 4096);
    rig.finish();
    blip_ulong const factor = rig.center.buf.clock_rate_factor(psg_clock);
    ASSERT_EQ(807u, factor);
    for (int k = 0; k < 19; k++) {
        size_t const from = settled_after(4096L * k, factor);
        size_t const to = settled_after(4096L * (k + 1), factor) - 12;
        for (size_t s = from; s <= to; s++)
            ASSERT_EQ(k % 2 == 0 ? level : -level, rig.center.out[s]) << "half cycle " << k << " sample " << s;
    }
}

// Arguments out of range would index past the voices or the tables: they end the process.
TEST(SmsApuDeathTest, ContractViolationsEndTheProcess)
{
    Sms_Apu apu;
    Blip_Buffer b;
    EXPECT_DEATH(apu.osc_output(4, nullptr, nullptr, nullptr), "index < osc_count");
    EXPECT_DEATH(apu.osc_output(0, &b, nullptr, &b), "center && left && right");
    EXPECT_DEATH(apu.write_data(0, 0x100), "data <= 0xFF");
    EXPECT_DEATH(apu.write_ggstereo(0, -1), "data <= 0xFF");
    apu.write_data(100, 0x9F);
    EXPECT_DEATH(apu.write_data(50, 0x9F), "end_time >= last_time");
}

} // namespace
