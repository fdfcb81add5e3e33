/*
 * Pins the stereo rate conversion at two levels. Fir_Probe opens up the phase schedule of the FIR
 * resampler, so that expected samples can be computed from its own taps. Fm_Fixture drives the
 * dual resampler on top of it: dual_play calls back play_frame for FM samples at 1.5 times the
 * output rate, and a Blip_Buffer supplies the PSG part that is added. In both setups the right
 * channel carries the negated left, so mixed-up channels show.
 */
#include "Dual_Resampler.h"
#include "Emulation.h"
#include "Fir_Resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// Exposes the phase schedule of a resampler.
class Fir_Probe : public Fir_Resampler<12> {
public:
    int phases() const { return res; }
    int input_step() const { return step; }
    blip_ulong skips() const { return skip_bits; }
    int history() const { return write_offset; }
    short tap(int phase, int k) const { return impulses[phase * 12 + k]; }
    long tap_sum(int phase) const
    {
        long sum = 0;
        for (int k = 0; k < 12; k++)
            sum += tap(phase, k);
        return sum;
    }
};

// Feeds count stereo frames of f(frame) and reads everything that can be produced.
std::vector<short> resample(Fir_Resampler<12>& fir, long frames, std::function<short(long)> f)
{
    std::vector<short> out;
    long frame = 0;
    while (frame < frames) {
        // max_write counts samples, so it is halved to get stereo frames. Draining the output
        // after each write makes room for the next portion.
        long n = std::min(fir.max_write() / 2, frames - frame);
        short* in = fir.buffer();
        for (long i = 0; i < n; i++) {
            in[2 * i] = f(frame + i);
            in[2 * i + 1] = (short) -f(frame + i);
        }
        fir.write(n * 2);
        frame += n;
        short buf[1024];
        int got;
        while ((got = fir.read(buf, 1024)) > 0)
            out.insert(out.end(), buf, buf + got);
    }
    return out;
}

// FM source of a test: a function of the FM frame number, optionally a PSG step per frame.
class Fm_Fixture : public Dual_Resampler {
public:
    explicit Fm_Fixture(std::function<short(long)> f, double gain = 1.0) : fm(std::move(f))
    {
        EXPECT_EQ(nullptr, blip.set_sample_rate(44100, 33));
        blip.clock_rate(3579545);
        blip.bass_freq(0);
        synth.volume(0.25);
        // The ratio is set before reset, whose frame sizes depend on it. The 1455 pairs are the 33
        // ms of the buffer at 44100 Hz.
        EXPECT_EQ(1.5, setup(1.5, 0.99, gain));
        EXPECT_EQ(nullptr, reset(1455));
        clear();
    }

    int play_frame(blip_time_t blip_time, int count, dsample_t* out) override
    {
        frames++;
        last_blip_time = blip_time;
        for (int i = 0; i < count; i += 2) {
            out[i] = fm(fm_pos);
            out[i + 1] = (short) -fm(fm_pos);
            fm_pos++;
        }
        // The step is added at the first clock of one frame and then cleared; the buffer keeps the
        // level from there on.
        if (psg_step)
            synth.offset(0, psg_step, &blip);
        psg_step = 0;
        return count + extra;
    }

    std::vector<short> play(long count)
    {
        std::vector<short> out(count);
        dual_play(count, out.data(), blip);
        return out;
    }

    Blip_Buffer blip;
    Blip_Synth<blip_good_quality, 1> synth;
    std::function<short(long)> fm;
    long fm_pos = 0;
    int frames = 0;
    int psg_step = 0;
    int extra = 0;
    blip_time_t last_blip_time = 0;

    // Tap sum of phase 0 at the fixture's ratio and half its gain.
    long resampler_gain_sum() const
    {
        Fir_Probe probe;
        // The dual resampler halves the gain it is given and doubles the FM again when mixing, so
        // the matching taps are those of gain 0.5.
        probe.time_ratio(1.5, 0.99, 0.5);
        return probe.tap_sum(0);
    }

    using Dual_Resampler::oversamples_per_frame;
    using Dual_Resampler::resampler;
    using Dual_Resampler::resampler_size;
    using Dual_Resampler::sample_buf;
    using Dual_Resampler::sample_buf_size;
};

short sine_1khz(long frame)
{
    return (short) std::lround(10000 * std::sin(2 * 3.14159265358979 * 1000 * frame / 66150.0));
}

} // namespace

TEST(FirResampler, RatioChoosesPhasesStepAndSkips)
{
    // The step counts samples, two to a frame, and each set skip bit adds one more frame at its
    // phase. At 1.25 four phases advance one frame each and bit 3 adds a fifth: 5 input frames for
    // 4 outputs. At 0.5 the step is 0, and the single skip gives 1 frame for 2 outputs.
    struct Case {
        double factor;
        int res;
        int step;
        blip_ulong skip_bits;
    } const cases[] = {
        {1.5, 2, 2, 2},
        {1.0, 1, 2, 0},
        {2.0, 1, 4, 0},
        {1.25, 4, 2, 8},
        {0.5, 2, 0, 2},
    };
    for (Case c : cases) {
        Fir_Probe fir;
        EXPECT_EQ(c.factor, fir.time_ratio(c.factor, 0.99, 1.0));
        EXPECT_EQ(c.res, fir.phases()) << c.factor;
        EXPECT_EQ(c.step, fir.input_step()) << c.factor;
        EXPECT_EQ(c.skip_bits, fir.skips()) << c.factor;
    }
    // A ratio that no cycle of up to 32 phases fits exactly takes the closest, smallest cycle.
    Fir_Probe fir;
    double used = fir.time_ratio(1.0 / 3.0 + 1.0, 0.99, 1.0);
    EXPECT_EQ(3, fir.phases());
    EXPECT_DOUBLE_EQ(4.0 / 3.0, used);
    EXPECT_EQ(22, fir.history());
}

TEST(FirResampler, PhaseTapsAreCentredOnTheirInputPosition)
{
    // At 1.5 phase 0 sits on input frame 5 and phase 1 halfway between frames 5 and 6.
    Fir_Probe fir;
    fir.time_ratio(1.5, 0.99, 1.0);
    for (int k = 0; k < 12; k++)
        EXPECT_EQ(fir.tap(1, k), fir.tap(1, 11 - k)) << k;
    // Taps 0 to 10 mirror around tap 5; tap 11 has no partner in this phase.
    for (int k = 0; k < 5; k++)
        EXPECT_EQ(fir.tap(0, 5 - k - 1), fir.tap(0, 5 + k + 1)) << k;
    for (int k = 0; k < 12; k++)
        EXPECT_LE(fir.tap(0, k), fir.tap(0, 5)) << k;
    // Gain scales the taps.
    Fir_Probe louder;
    louder.time_ratio(1.5, 0.99, 2.0);
    EXPECT_NEAR(2 * fir.tap_sum(0), louder.tap_sum(0), 12);
}

TEST(FirResampler, ConstantInputComesOutAsItsPhaseTapSumAlternating)
{
    Fir_Probe fir;
    fir.time_ratio(1.5, 0.99, 1.0);
    ASSERT_EQ(nullptr, fir.buffer_size(2000));
    std::vector<short> out = resample(fir, 3000, [](long) { return (short) 10000; });
    // Three input frames per two outputs: 2000 outputs, less the filter's look-ahead.
    ASSERT_NEAR(2 * 2000, (long) out.size(), 2 * 12);
    for (size_t i = 12; i < out.size() / 2; i++) {
        int phase = (int) (i % 2);
        ASSERT_EQ((10000 * fir.tap_sum(phase)) >> 15, out[2 * i]) << i;
        // The right side is computed on its own because the shift rounds down: it is not simply
        // the negated left.
        ASSERT_EQ((-10000 * fir.tap_sum(phase)) >> 15, out[2 * i + 1]) << i;
    }
}

TEST(FirResampler, ThreeInputFramesBecomeTwoOutputFramesAtTheSamePitch)
{
    Fir_Probe fir;
    fir.time_ratio(1.5, 0.99, 1.0);
    ASSERT_EQ(nullptr, fir.buffer_size(2000));
    std::vector<short> out = resample(fir, 6615, sine_1khz);
    // 6615 input frames (0.1 s at 66150 Hz) give about 4410 output frames.
    long frames = (long) out.size() / 2;
    EXPECT_NEAR(4410, frames, 12);

    // A 1 kHz sine at 44100 Hz: 100 cycles in 4410 frames, so about 200 sign changes, and peaks
    // near the input's amplitude.
    int crossings = 0;
    short peak = 0;
    for (long i = 20; i + 1 < frames; i++) {
        crossings += (out[2 * i] < 0) != (out[2 * i + 2] < 0);
        peak = std::max(peak, out[2 * i]);
    }
    EXPECT_NEAR(200, crossings, 2);
    EXPECT_NEAR(10000.0 * fir.tap_sum(0) / 32768, peak, 300);
}

TEST(FirResampler, SumsBeyondSixteenBitsWrap)
{
    Fir_Probe fir;
    fir.time_ratio(1.5, 0.99, 1.5); // the FM mix gain: 3.0 halved
    ASSERT_EQ(nullptr, fir.buffer_size(2000));
    std::vector<short> out = resample(fir, 500, [](long) { return (short) 32000; });
    ASSERT_GT(out.size(), 100u);
    long full = (32000 * fir.tap_sum(0)) >> 15;
    ASSERT_GT(full, 32767);
    // out[100] is the left sample of output frame 50, an even one and so phase 0. A full value of
    // 48000, for instance, is stored as -17536.
    EXPECT_EQ((short) (full - 65536), out[100]);
}

TEST(DualResampler, FrameOf1455PairsAtRatio1_5GetsItsSizes)
{
    Fm_Fixture fx([](long) { return (short) 0; });
    // 1455 pairs are 2910 samples, and the buffer has a quarter more: 1455 + 363 pairs, or 3636.
    // At 1.5 the FM side needs int(2182.5) = 2182 pairs plus one, 4366 samples, and a quarter on
    // top, 1091, gives 5457.
    EXPECT_EQ(2910, fx.sample_buf_size);
    EXPECT_EQ(3636u, fx.sample_buf.size());
    EXPECT_EQ(4366, fx.oversamples_per_frame);
    EXPECT_EQ(5457, fx.resampler_size);
    EXPECT_EQ(5457, fx.resampler.max_write());
    EXPECT_EQ(0, fx.resampler.written());
}

TEST(DualResampler, ResizeBeyondTheResetSizeChangesNothing)
{
    Fm_Fixture fx([](long) { return (short) 0; });
    // 3000 pairs would need 6000 samples, more than the 3636 allocated by reset, so the call is
    // ignored. The 735 pairs below fit.
    fx.resize(3000);
    EXPECT_EQ(2910, fx.sample_buf_size);
    EXPECT_EQ(4366, fx.oversamples_per_frame);
    fx.resize(735);
    EXPECT_EQ(1470, fx.sample_buf_size);
    EXPECT_EQ(int(735 * 1.5) * 2 + 2, fx.oversamples_per_frame);
}

TEST(DualResampler, OutputDoesNotDependOnHowItIsRequested)
{
    Fm_Fixture whole(sine_1khz);
    std::vector<short> expected = whole.play(2910 * 4);
    EXPECT_EQ(4, whole.frames);

    Fm_Fixture pieces(sine_1khz);
    std::vector<short> got;
    // Adds up to 11640 samples, four frames of 2910, in requests shorter than a frame, equal to
    // one and spanning several.
    for (long n : {100L, 100L, 2910L, 6000L, 2L, 2528L}) {
        std::vector<short> part = pieces.play(n);
        got.insert(got.end(), part.begin(), part.end());
    }
    ASSERT_EQ(expected.size(), got.size());
    EXPECT_EQ(expected, got);
    EXPECT_EQ(4, pieces.frames);
}

TEST(DualResampler, ShortRequestRendersOneFrameAndKeepsTheRest)
{
    Fm_Fixture fx(sine_1khz);
    fx.play(100);
    EXPECT_EQ(1, fx.frames);
    EXPECT_EQ(fx.blip.count_clocks(1455), fx.last_blip_time);
    EXPECT_EQ(0, fx.blip.samples_avail()); // the band-limited samples of the frame are consumed
    // With the earlier 100 this uses up the frame's 2910 samples exactly, so only the next pair
    // needs a second frame.
    fx.play(2810);
    EXPECT_EQ(1, fx.frames);
    fx.play(2);
    EXPECT_EQ(2, fx.frames);
}

TEST(DualResampler, PsgIsAddedToTwiceTheResampledFmAndTheSumSaturates)
{
    // A PSG step of 16384 from output sample 14 of the first frame, over FM of either sign.
    for (short level : {(short) 4000, (short) 30000}) {
        // Both fixtures get the same FM, so any difference is the PSG. At level 30000 left comes
        // to about 46384 and saturates at 32767, while right stays in range near -13616.
        Fm_Fixture quiet([level](long) { return level; });
        Fm_Fixture psg([level](long) { return level; });
        psg.psg_step = 1;
        std::vector<short> q = quiet.play(2910);
        std::vector<short> p = psg.play(2910);
        long left = q[2 * 100] + 16384L;
        long right = q[2 * 100 + 1] + 16384L;
        EXPECT_EQ(blip_clamp(left), p[2 * 100]) << level;
        EXPECT_EQ(blip_clamp(right), p[2 * 100 + 1]) << level;
        EXPECT_EQ(2 * ((level * quiet.resampler_gain_sum()) >> 15), q[2 * 100]) << level;
    }
}

TEST(DualResamplerDeath, TooManyFmSamplesStops)
{
    GTEST_FLAG_SET(death_test_style, testsupport::reexecutingDeathTestStyle());
    Fm_Fixture fx([](long) { return (short) 0; });
    // play_frame still writes no more than count; only its result grows by 5457, which reaches
    // resampler_size whatever the count.
    fx.extra = 5457;
    EXPECT_DEATH(fx.play(2910), "new_count < resampler_size");
}
