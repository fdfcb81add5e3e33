/*
 * Exercises Effects_Buffer in its default state, effects off: which buffers a voice is handed, and
 * how they are mixed into interleaved stereo. The tests write level steps straight into the
 * buffers of a channel, mark them with set_modified, close the span with end_frame and then read.
 * Because set_up runs the clock at the sample rate, end_frame(n) makes n frames, or 2n samples,
 * available. Output is mono until a side buffer is marked, and falls back to mono after a hold-off
 * counted in frames.
 */
#include "Effects_Buffer.h"
#include "Emulation.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Clock equal to the sample rate (one tick per output frame), high-pass off.
void set_up(Effects_Buffer& buf)
{
    // A failed ASSERT returns from this helper only, so the calling test would carry on with a
    // buffer that is not set up.
    ASSERT_EQ(nullptr, buf.set_sample_rate(44100, 50));
    buf.clock_rate(44100);
    buf.bass_freq(0);
}

std::vector<blip_sample_t> read(Effects_Buffer& buf, long frames)
{
    std::vector<blip_sample_t> out(frames * 2);
    EXPECT_EQ(frames * 2, buf.read_samples(out.data(), frames * 2));
    return out;
}

} // namespace

TEST(EffectsBuffer, VoicesAreRoutedByTypeOrIndex)
{
    struct Case {
        int index;
        int type;
        int entry;
    } const cases[] = {
        {0, 0x100, 2}, // tone 0: low bits a multiple of 3
        {1, 0x101, 1},
        {2, 0x102, 0},
        {3, 0x103, 2},
        {0, 0x104, 0},
        {3, 0x200, 2}, // noise, whatever its number
        {3, 0x201, 2},
        {0, 0, 0},
        {4, 0, 2},
        {5, 0, 0},
        {6, 0, 1},
        {7, 0, 2},
    };
    // Tones 1 and 4 leave the same remainder by 3 yet expect entries 1 and 0, the lowest bit of
    // their type. With type 0 the index decides, and 5 and 6 expect 0 and 1.
    for (Case c : cases)
        EXPECT_EQ(c.entry, Effects_Buffer::channel_entry(c.index, c.type)) << c.index << " " << c.type;
}

TEST(EffectsBuffer, WithEffectsOffEveryVoiceGetsCentreLeftAndRight)
{
    Effects_Buffer buf;
    set_up(buf);
    EXPECT_FALSE(buf.config().effects_enabled);
    Multi_Buffer::channel_t a = buf.channel(0, 0x101);
    Multi_Buffer::channel_t b = buf.channel(3, 0x200);
    EXPECT_EQ(a.center, b.center);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    EXPECT_NE(a.center, a.left);
    EXPECT_NE(a.left, a.right);

    Effects_Buffer centre_only(true);
    set_up(centre_only);
    Multi_Buffer::channel_t c = centre_only.channel(1, 0x101);
    EXPECT_EQ(c.center, c.left);
    EXPECT_EQ(c.center, c.right);
}

TEST(EffectsBuffer, SampleRateRecordsTheBuffersSettingsAndChangesRouting)
{
    Effects_Buffer buf;
    unsigned before = buf.channels_changed_count();
    ASSERT_EQ(nullptr, buf.set_sample_rate(44100, 50));
    EXPECT_NE(before, buf.channels_changed_count());
    EXPECT_EQ(44100, buf.sample_rate());
    EXPECT_EQ(50, buf.length());
    EXPECT_EQ(0, buf.samples_avail());
    buf.clock_rate(44100);
    buf.end_frame(10);
    EXPECT_EQ(20, buf.samples_avail());
}

TEST(EffectsBuffer, CentreOnlyOutputIsMono)
{
    Effects_Buffer buf;
    set_up(buf);
    Blip_Synth<blip_good_quality, 1> synth;
    synth.volume(0.25);
    Multi_Buffer::channel_t ch = buf.channel(0, 0x100);
    for (int t = 0; t < 300; t += 25)
        synth.offset(t, (t / 25) % 2 ? -1 : 1, ch.center);
    ch.center->set_modified();
    buf.end_frame(300);
    std::vector<blip_sample_t> out = read(buf, 300);
    bool sound = false;
    for (int i = 0; i < 300; i++) {
        ASSERT_EQ(out[2 * i], out[2 * i + 1]) << i;
        sound |= out[2 * i] != 0;
    }
    EXPECT_TRUE(sound);
}

TEST(EffectsBuffer, SideWriteHoldsStereoForWhatWasBufferedPlusTheKernelLatency)
{
    Effects_Buffer buf;
    set_up(buf);
    Blip_Synth<blip_good_quality, 1> synth;
    synth.volume(0.25);
    Multi_Buffer::channel_t ch = buf.channel(1, 0x101);

    // A held level in the left buffer only: stereo frames show it, mono frames do not.
    synth.offset(0, 1, ch.left);
    ch.left->set_modified();
    buf.end_frame(100);
    std::vector<blip_sample_t> first = read(buf, 50);
    EXPECT_EQ(16384, first[2 * 40]);
    EXPECT_EQ(0, first[2 * 40 + 1]);

    buf.end_frame(100); // no side write: the hold-off of 100 + 8 frames runs on
    for (int frame = 50; frame < 200; frame++) {
        // One frame per read puts the switch to mono at exactly frame 108, although the left
        // buffer still holds its level.
        std::vector<blip_sample_t> s = read(buf, 1);
        if (frame < 108)
            ASSERT_EQ(16384, s[0]) << frame;
        else
            ASSERT_EQ(0, s[0]) << frame;
        ASSERT_EQ(0, s[1]) << frame;
    }
    EXPECT_EQ(0, buf.samples_avail());

    // The side buffers were kept in time while skipped: a new left step lands where it belongs.
    synth.offset(0, -1, ch.left);
    synth.offset(20, 1, ch.left);
    ch.left->set_modified();
    buf.end_frame(100);
    std::vector<blip_sample_t> again = read(buf, 100);
    // By frame 21 the fall from clock 0 has settled and the rise from clock 20 has not begun; at
    // frame 34 the rise is complete. A side buffer out of step by several frames would fail here.
    EXPECT_EQ(0, again[2 * 21]);
    EXPECT_EQ(16384, again[2 * 34]);
}

TEST(EffectsBuffer, StereoSumsSaturateOnEachSideSeparately)
{
    Effects_Buffer buf;
    set_up(buf);
    Blip_Synth<blip_good_quality, 1> synth;
    synth.volume(0.3);
    Multi_Buffer::channel_t ch = buf.channel(1, 0x101);
    synth.offset(0, 1, ch.center);
    synth.offset(0, 1, ch.left);
    synth.offset(0, -1, ch.right);
    // Marking the left buffer alone also brings in the right one: its -0.6 cancels the centre's
    // 0.6, where the centre by itself would give a non-zero right sample.
    ch.left->set_modified();
    buf.end_frame(50);
    std::vector<blip_sample_t> out = read(buf, 50);
    EXPECT_EQ(32767, out[2 * 30]); // 0.6 of full scale twice over
    EXPECT_EQ(0, out[2 * 30 + 1]);
}

TEST(EffectsBuffer, ReadsReturnWhatIsAvailable)
{
    Effects_Buffer buf;
    set_up(buf);
    blip_sample_t out[64];
    EXPECT_EQ(0, buf.read_samples(out, 0));
    EXPECT_EQ(0, buf.read_samples(out, 64));
    buf.end_frame(10);
    EXPECT_EQ(20, buf.read_samples(out, 64));
    EXPECT_EQ(0, buf.samples_avail());
}

TEST(EffectsBufferDeath, OddReadCountStops)
{
    GTEST_FLAG_SET(death_test_style, testsupport::reexecutingDeathTestStyle());
    Effects_Buffer buf;
    set_up(buf);
    blip_sample_t out[4];
    // The pattern is matched against what the dying process writes to stderr, so it follows the
    // wording of the asserted condition.
    EXPECT_DEATH(buf.read_samples(out, 3), "total_samples % 2 == 0");
}
