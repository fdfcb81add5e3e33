/*
 * Checks band-limited synthesis from the kernel up to the samples read out. A synth adds an
 * amplitude change to the buffer as a spread-out kernel, end_frame makes the samples up to that
 * time available, and a reader sums them back into levels. Most tests run the clock at the sample
 * rate with the high-pass off, so ticks can be used as sample indices and a held level stays
 * exact. Expected levels are therefore compared for equality, once the kernel's delay has passed.
 */
#include "Blip_Buffer.h"
#include "Emulation.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Sum of the taps that a step at sub-sample phase p adds.
template<int quality>
long phase_sum(Blip_Synth<quality, 1> const& synth, int p)
{
    // Only one half of the symmetric kernel is stored. The first term walks it forwards from phase
    // p and the second walks it mirrored, giving two taps a round: 12 taps in 6 rounds at quality
    // 12.
    int const h = quality / 2;
    long sum = 0;
    for (int k = 0; k < h; k++)
        sum += synth.impl.impulses[blip_res * k + blip_res - p] + synth.impl.impulses[blip_res * (h - 1 - k) + p];
    return sum;
}

template<int quality>
void expect_every_phase_sums_to_kernel_unit(Blip_Synth<quality, 1> const& synth)
{
    // The reader integrates what a step adds, so a phase whose taps summed to anything else would
    // leave a lasting error in the level, and such errors would pile up with each step.
    for (int p = 0; p < blip_res; p++)
        EXPECT_EQ(synth.impl.kernel_unit, phase_sum(synth, p)) << "quality " << quality << " phase " << p;
}

// A buffer whose clock equals its sample rate, so one tick is one output sample.
void set_up_unit_clock(Blip_Buffer& buf, int bass = 0)
{
    // 50 ms at this rate gives 2250 samples, the limit for the times used below. A failed
    // assertion here returns from this helper only, not from the calling test.
    ASSERT_EQ(nullptr, buf.set_sample_rate(44100, 50));
    buf.clock_rate(44100);
    // The default of 0 turns the high-pass off; otherwise held levels would sink while a test
    // reads them.
    buf.bass_freq(bass);
}

// Integrates count samples and removes them.
std::vector<blip_long> read_samples(Blip_Buffer& buf, long count)
{
    std::vector<blip_long> out;
    Blip_Reader reader;
    int bass = reader.begin(buf);
    for (long i = 0; i < count; i++) {
        // The level is read before the next element is added, so out[i] is the sum of elements 0
        // to i - 1. The values are not clamped and may exceed 16 bits.
        out.push_back(reader.read());
        reader.next(bass);
    }
    // Hands the running sum back to the buffer, so that a later read goes on from the same level
    // instead of from zero.
    reader.end(buf);
    buf.remove_samples(count);
    return out;
}

} // namespace

TEST(BlipSynth, EveryPhaseSumsToKernelUnitForEachTrebleAndAfterVolumeScaling)
{
    for (double treble : {-8.0, -14.0, 0.0, 5.0, -300.0}) {
        SCOPED_TRACE(treble);
        Blip_Synth<blip_good_quality, 1> good;
        Blip_Synth<blip_med_quality, 1> med;
        good.treble_eq(blip_eq_t(treble));
        med.treble_eq(blip_eq_t(treble));
        EXPECT_EQ(32768, good.impl.kernel_unit);
        expect_every_phase_sums_to_kernel_unit(good);
        expect_every_phase_sums_to_kernel_unit(med);

        // The chips' volumes are small enough that the kernel is shifted down and corrected again.
        good.volume(0.85 / 512 / 64);
        // Both volumes give a factor below 1 against a unit of 32768 (0.85 and about 0.67).
        // Shifting the taps down rounds each one separately, so their sums must be brought back to
        // the new unit.
        med.volume(0.001306640625 / 64);
        EXPECT_LT(good.impl.kernel_unit, 32768);
        EXPECT_LT(med.impl.kernel_unit, 32768);
        expect_every_phase_sums_to_kernel_unit(good);
        expect_every_phase_sums_to_kernel_unit(med);
    }
}

TEST(BlipSynth, QuarterVolumeStepReadsBackAsHalfScaleOnceTheKernelIsSummed)
{
    Blip_Buffer buf;
    set_up_unit_clock(buf);
    Blip_Synth<blip_good_quality, 1> synth;
    synth.volume(0.25);
    // 0.25 x 2^30 / 32768 = 8192. Summed over the kernel this is 8192 x 32768 = 2^28, which reads
    // back 14 bits down as 16384.
    EXPECT_EQ(8192, synth.impl.delta_factor);

    int const n = 100;
    synth.offset(n, 1, &buf);
    buf.end_frame(200);
    std::vector<blip_long> out = read_samples(buf, 200);
    // The quality-12 kernel touches elements n+2 .. n+13 only.
    for (int i = 0; i <= n + 2; i++)
        ASSERT_EQ(0, out[i]) << i;
    // Element n+13 is first included in out[n+14], because a sample is read before its own element
    // is added.
    for (int i = n + 14; i < 200; i++)
        ASSERT_EQ(16384, out[i]) << i;
}

TEST(BlipSynth, StepAtAnyPhaseSettlesAtTheSameLevel)
{
    Blip_Synth<blip_med_quality, 1> synth;
    synth.volume(0.25);
    for (int p = 0; p < blip_res; p++) {
        Blip_Buffer buf;
        set_up_unit_clock(buf);
        // Passing a resampled time sets the phase directly: the sample number sits above 16
        // fraction bits, and p fills the top bits of the fraction.
        blip_resampled_time_t t = (50u << BLIP_BUFFER_ACCURACY) + ((blip_resampled_time_t) p << 10);
        synth.offset_resampled(t, 1, &buf);
        buf.end_frame(100);
        std::vector<blip_long> out = read_samples(buf, 100);
        EXPECT_EQ(0, out[50 + 4]) << p; // a quality-8 kernel starts at element n+4
        EXPECT_EQ(16384, out[50 + 12]) << p;
    }
}

TEST(BlipSynth, VolumeZeroOnAFreshSynthBuildsNothingAndLaterSilences)
{
    Blip_Synth<blip_good_quality, 1> synth;
    synth.volume(0.0);
    // With no kernel there is no unit to divide by, so volume 0 has to be handled before the
    // factor is worked out.
    EXPECT_EQ(0, synth.impl.kernel_unit);
    EXPECT_EQ(0, synth.impl.delta_factor);

    synth.volume(0.5);
    EXPECT_EQ(32768, synth.impl.kernel_unit); // default kernel built on first use
    EXPECT_EQ(16384, synth.impl.delta_factor);
    synth.volume(0.0);
    EXPECT_EQ(0, synth.impl.delta_factor);
}

TEST(BlipSynth, TrebleChangeKeepsTheVolume)
{
    Blip_Synth<blip_good_quality, 1> synth;
    // Small enough that the kernel is scaled down: a rebuilt kernel must be scaled again.
    double const v = 0.85 / 512 / 64;
    synth.volume(v);
    ASSERT_EQ(8192, synth.impl.kernel_unit); // two doublings bring the factor 0.85 to 3.4
    // 3.4 is rounded to a whole factor of 3. If the rebuilt kernel kept its unit of 32768 with
    // this factor, the synth would play four times too loud.
    int const delta_factor = synth.impl.delta_factor;
    synth.treble_eq(blip_eq_t(-14.0));
    EXPECT_EQ(v, synth.impl.volume_unit_);
    EXPECT_EQ(8192, synth.impl.kernel_unit);
    EXPECT_EQ(delta_factor, synth.impl.delta_factor);
    expect_every_phase_sums_to_kernel_unit(synth);
}

TEST(BlipBuffer, SampleRateSetsSizeAndLength)
{
    struct Case {
        long rate;
        int msec;
        long size;
        int length;
    } const cases[] = {{44100, 50, 2250, 50}, {44100, 33, 1500, 33}, {48000, 250, 12048, 250}};
    for (Case c : cases) {
        Blip_Buffer buf;
        ASSERT_EQ(nullptr, buf.set_sample_rate(c.rate, c.msec));
        EXPECT_EQ(c.size, buf.buffer_size()) << c.msec;
        EXPECT_EQ(c.length, buf.length()) << c.msec;
        EXPECT_EQ(c.rate, buf.sample_rate());
    }
    Blip_Buffer largest;
    ASSERT_EQ(nullptr, largest.set_sample_rate(44100, blip_max_length));
    // The size stays below 65536, the number of whole samples that a 32-bit time with 16 fraction
    // bits can address.
    EXPECT_EQ(65453, largest.buffer_size());
}

TEST(BlipBuffer, SettingTheSameSampleRateAgainClearsTheBuffer)
{
    Blip_Buffer buf;
    set_up_unit_clock(buf);
    Blip_Synth<blip_good_quality, 1> synth;
    synth.volume(0.25);
    synth.offset(10, 5, &buf);
    buf.set_modified();
    buf.end_frame(100);
    ASSERT_EQ(100, buf.samples_avail());

    ASSERT_EQ(nullptr, buf.set_sample_rate(44100, 50));
    EXPECT_EQ(0, buf.samples_avail());
    EXPECT_EQ(0, buf.clear_modified());
    // Makes the same stretch available again, so anything left of the old step at tick 10 would
    // show up in the samples.
    buf.end_frame(100);
    for (blip_long s : read_samples(buf, 100))
        ASSERT_EQ(0, s);
}

TEST(BlipBuffer, BassFrequencyGivesShift)
{
    struct Case {
        int hz;
        int shift;
    } const cases[] = {{16, 9}, {80, 7}, {0, 31}, {-5, 31}, {1, 13}, {100000, 0},
        {65536, 0}}; // 65536 Hz is 2^32 in 16.16
    for (Case c : cases) {
        Blip_Buffer buf;
        ASSERT_EQ(nullptr, buf.set_sample_rate(44100, 50));
        buf.bass_freq(c.hz);
        Blip_Reader reader;
        EXPECT_EQ(c.shift, reader.begin(buf)) << c.hz;
    }
    // The default bass frequency applies as soon as the rate is known.
    Blip_Buffer buf;
    ASSERT_EQ(nullptr, buf.set_sample_rate(44100, 50));
    Blip_Reader reader;
    EXPECT_EQ(9, reader.begin(buf));
}

TEST(BlipBuffer, BassBeforeSampleRateIsAppliedWhenTheRateIsSet)
{
    Blip_Buffer buf;
    buf.bass_freq(80);
    ASSERT_EQ(nullptr, buf.set_sample_rate(44100, 50));
    Blip_Reader reader;
    EXPECT_EQ(7, reader.begin(buf));
}

TEST(BlipBuffer, HighPassPullsAHeldStepBackTowardsZero)
{
    Blip_Buffer buf;
    set_up_unit_clock(buf, 80);
    Blip_Synth<blip_good_quality, 1> synth;
    synth.volume(0.25);
    synth.offset(0, 1, &buf);
    buf.end_frame(2000);
    std::vector<blip_long> out = read_samples(buf, 2000);
    blip_long peak = 0;
    for (blip_long s : out)
        peak = std::max(peak, s);
    EXPECT_GT(peak, 14000);
    // At shift 7 each sample takes away 1/128 of the level, so 2000 samples leave practically
    // nothing of it.
    EXPECT_LT(out[1999], peak / 100);
    // Starts after the kernel has settled at sample 14; before that the level is still rising.
    for (int i = 20; i < 1999; i++)
        ASSERT_LE(out[i + 1], out[i]) << i;
}

TEST(BlipBuffer, ReadingInPiecesMatchesReadingAtOnce)
{
    // Steps spread over two frames, read once whole and once in uneven pieces.
    auto render = [](std::vector<long> const& pieces) {
        Blip_Buffer buf;
        set_up_unit_clock(buf, 16);
        Blip_Synth<blip_good_quality, 1> synth;
        synth.volume(0.25);
        std::vector<blip_long> out;
        for (int frame = 0; frame < 2; frame++) {
            // The odd stride makes t alternate between odd and even, hence +1 and -2 in turn. The
            // last step, at 299, has its kernel beyond the frame's 300 samples, so its tail must
            // survive the removal and turn up in the next frame.
            for (int t = 3; t < 300; t += 37)
                synth.offset(t, (t & 1) ? 1 : -2, &buf);
            buf.end_frame(300);
            for (long n : pieces) {
                std::vector<blip_long> part = read_samples(buf, n);
                out.insert(out.end(), part.begin(), part.end());
            }
        }
        return out;
    };
    // The pieces must add up to 300 as well. The 0 checks that an empty read changes nothing, and
    // the high-pass makes the result depend on the exact sum carried between pieces.
    EXPECT_EQ(render({300}), render({1, 150, 0, 149}));
}

TEST(BlipBuffer, UnreadSamplesCarryIntoTheNextFrame)
{
    Blip_Buffer buf;
    set_up_unit_clock(buf);
    Blip_Synth<blip_good_quality, 1> synth;
    synth.volume(0.25);
    buf.end_frame(100);
    read_samples(buf, 60); // 40 left; the next frame's tick 0 is output sample 40
    synth.offset(0, 1, &buf);
    buf.end_frame(100);
    ASSERT_EQ(140, buf.samples_avail());
    std::vector<blip_long> out = read_samples(buf, 140);
    EXPECT_EQ(0, out[40 + 2]);
    EXPECT_EQ(16384, out[40 + 14]);
}

TEST(BlipBuffer, RemoveSilenceKeepsTimeWithoutTouchingSamples)
{
    Blip_Buffer buf;
    set_up_unit_clock(buf);
    buf.end_frame(100);
    // Allowed here because no step was added: the samples are dropped from the count without
    // moving the buffer's contents.
    buf.remove_silence(30);
    EXPECT_EQ(70, buf.samples_avail());
}

TEST(BlipBuffer, CountClocksGivesTheShortestFrameForTheSamples)
{
    Blip_Buffer buf;
    ASSERT_EQ(nullptr, buf.set_sample_rate(44100, 33));
    buf.clock_rate(3579545);
    for (long n : {1L, 735L, 1455L, 1500L}) {
        buf.clear();
        blip_time_t t = buf.count_clocks(n);
        // One tick less must fall short. For n = 1 at a factor of 807, 81 ticks make 65367, below
        // the 65536 of a whole sample, and 82 ticks make 66174.
        buf.end_frame(t - 1);
        EXPECT_LT(buf.samples_avail(), n) << n;
        buf.clear();
        buf.end_frame(t);
        EXPECT_EQ(n, buf.samples_avail()) << n;
    }
    // Above the buffer size the answer is for the buffer size.
    buf.clear();
    EXPECT_EQ(buf.count_clocks(1500), buf.count_clocks(100000));

    // Samples already buffered count towards the request.
    buf.clear();
    buf.end_frame(buf.count_clocks(100));
    buf.remove_samples(40);
    // 60 samples are still waiting, so this asks for the time of 1395 more, counted from the
    // fraction of a sample at which the last frame ended.
    buf.end_frame(buf.count_clocks(1455));
    EXPECT_EQ(1455, buf.samples_avail());
}

TEST(BlipBuffer, ClockRateFactorRoundsTheRatio)
{
    Blip_Buffer buf;
    ASSERT_EQ(nullptr, buf.set_sample_rate(44100, 50));
    EXPECT_EQ(65536u, buf.clock_rate_factor(44100));
    EXPECT_EQ(807u, buf.clock_rate_factor(3579545)); // 807.4 rounds to 807
    EXPECT_EQ(131072u, buf.clock_rate_factor(22050));
    // The factor follows a later sample rate change.
    buf.clock_rate(44100);
    ASSERT_EQ(nullptr, buf.set_sample_rate(22050, 50));
    // At half the rate a tick of the 44100 Hz clock is half a sample, 32768 in 16.16.
    EXPECT_EQ(32768u, buf.resampled_time(1));
}

TEST(BlipBuffer, IntegratedSamplesSaturateInsteadOfWrapping)
{
    struct Case {
        blip_long in;
        blip_sample_t out;
    } const cases[] = {{32767, 32767}, {32768, 32767}, {-32768, -32768}, {-32769, -32768},
        {200000, 32767}, {-200000, -32768}, {5, 5}};
    for (Case c : cases)
        EXPECT_EQ(c.out, blip_clamp(c.in)) << c.in;

    // A held level of twice full scale at volume 1.0, then the opposite.
    Blip_Buffer buf;
    set_up_unit_clock(buf);
    Blip_Synth<blip_good_quality, 1> synth;
    synth.volume(1.0);
    synth.offset(0, 1, &buf);
    synth.offset(50, -2, &buf);
    buf.end_frame(100);
    std::vector<blip_long> out = read_samples(buf, 100);
    // At volume 1.0 a unit step sums to 2^30, or 65536 after the 14-bit shift. The second step
    // takes the level from +1 to -1 unit, and samples 30 and 90 both lie past their kernels.
    EXPECT_EQ(65536, out[30]);
    EXPECT_EQ(32767, blip_clamp(out[30]));
    EXPECT_EQ(-32768, blip_clamp(out[90]));
}

TEST(BlipBufferDeath, ContractViolationsStopWithTheirConditions)
{
    GTEST_FLAG_SET(death_test_style, testsupport::reexecutingDeathTestStyle());
    Blip_Buffer buf;
    set_up_unit_clock(buf);
    Blip_Synth<blip_good_quality, 1> synth;
    synth.volume(0.25);
    // Sample 2250 is the first one beyond the buffer. Each death statement runs in a child
    // process, so the buffer here is still empty for the checks that follow.
    EXPECT_DEATH(synth.offset(2250, 1, &buf),
        "\\(blip_long\\) \\(time >> BLIP_BUFFER_ACCURACY\\) < blip_buf->buffer_size_");
    EXPECT_DEATH(buf.end_frame(2251), "samples_avail\\(\\) <= \\(long\\) buffer_size_");
    EXPECT_DEATH(buf.remove_silence(1), "count <= samples_avail\\(\\)");
    typedef Blip_Synth<blip_good_quality, 1> Good_Synth;
    // The factor of about 3.3e-8 needs 26 doublings to reach 2, and 32768 shifted down by 26 bits
    // is 0.
    EXPECT_DEATH(Good_Synth().volume(1e-12), "kernel_unit > 0");
}
