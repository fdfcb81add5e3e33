// The emulated device's playback settings, driven by the test thread standing in for the audio
// thread: the loop count and its fade, the exact end of a track, the volume.
#include "Analysis.h"
#include "Songs.h"
#include "TestSettings.h"

#include "Korvel_Emu.h"
#include "Marlinet.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace audiotest;

namespace {

class EmuPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override { qttest::clearSettings(); }
    void TearDown() override { qttest::clearSettings(); }

    void makeDevice()
    {
        device = std::make_unique<Korvel_Emu>();
        QObject::connect(device.get(), &Korvel::stopped, [this] { ++stoppedCount; });
    }

    // Pulls `frames` frames in callbacks of up to `chunk` frames; the left channel.
    std::vector<int16_t> pull(uint32_t frames, uint32_t chunk = 1000)
    {
        std::vector<int16_t> left;
        for (uint32_t done = 0; done < frames;) {
            const uint32_t n = std::min(chunk, frames - done);
            const short* p = device->next(int(2 * n));
            EXPECT_NE(p, nullptr);
            if (!p)
                break;
            for (uint32_t i = 0; i < n; ++i)
                left.push_back(p[2 * i]);
            done += n;
        }
        return left;
    }

    std::unique_ptr<Korvel_Emu> device;
    int stoppedCount = 0;
};

double rmsAt(const std::vector<int16_t>& v, double seconds, double span = 0.05)
{
    return analysis::rms(analysis::slice(v, size_t(seconds * 44100), size_t(span * 44100)));
}

} // namespace

// Intro 0.1 s and loop 0.2 s, twice, then a fade of one second: 1.5 s, unfolded, the fade falling
// and nothing after it. The end comes by itself, without anybody asking for the position.
TEST_F(EmuPlaybackTest, LoopCountPlaysTheLoopsThenFadesOutAndEnds)
{
    qttest::setSetting(Marlinet::LoopCountKey, 2);
    qttest::setSetting(Marlinet::FadeSecondsKey, 1);
    makeDevice();
    const uint32_t intro = 4410, loop = 8820, end = intro + 2 * loop + 44100;
    device->play(loopingSong(intro, loop), 0, 0, false);

    std::vector<int16_t> sound = pull(intro + loop + 100);
    EXPECT_EQ(device->position(), intro + loop + 100) << "positions are not folded";
    const std::vector<int16_t> rest = pull(end + 4410 - uint32_t(sound.size()));
    sound.insert(sound.end(), rest.begin(), rest.end());

    const double full = rmsAt(sound, 0.25);
    EXPECT_GT(full, 1000);
    EXPECT_NEAR(rmsAt(sound, 0.45), full, full * 0.05) << "the fade starts after the last loop";
    const double early = rmsAt(sound, 0.6), middle = rmsAt(sound, 0.9), late = rmsAt(sound, 1.3);
    EXPECT_LT(early, full);
    EXPECT_LT(middle, early * 0.7);
    EXPECT_LT(late, middle * 0.7);
    EXPECT_TRUE(analysis::isFlat(analysis::slice(sound, end, 4410))) << "silence after the fade";

    EXPECT_EQ(stoppedCount, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(stoppedCount, 1);
    EXPECT_FALSE(device->isPlaying());
    EXPECT_EQ(device->position(), 0u);
}

TEST_F(EmuPlaybackTest, PlayedLengthsOfTheKindsOfTrack)
{
    qttest::setSetting(Marlinet::LoopCountKey, 3);
    qttest::setSetting(Marlinet::FadeSecondsKey, 0);
    makeDevice();
    const struct {
        const char* what;
        QByteArray song;
        uint32_t end; // frames
    } cases[] = {
        { "intro and loop", loopingSong(2000, 3000), 2000 + 3 * 3000 },
        { "whole-track loop", loopingSong(0, 3000), 3 * 3000 },
        { "no loop: its own length", toneSong(440, 7000), 7000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stoppedCount = 0;
        device->play(c.song, 0, 0, false);
        pull(c.end - 1, 500);
        EXPECT_EQ(device->position(), c.end - 1);
        EXPECT_EQ(stoppedCount, 0);
        const std::vector<int16_t> last = pull(1, 500);
        EXPECT_EQ(device->position(), 0u) << "stopped exactly at the played length";
        EXPECT_EQ(stoppedCount, 1);
    }
}

// The position reaching the length stops the track, not a query later; the callback that
// straddles the end hands out silence past it.
TEST_F(EmuPlaybackTest, TrackWithoutLoopStopsExactlyAtItsLength)
{
    makeDevice();
    device->play(toneSong(440, 441000), 0, 0, false);
    pull(440999);
    EXPECT_EQ(device->position(), 440999u);
    EXPECT_EQ(stoppedCount, 0);
    pull(1);
    EXPECT_EQ(device->position(), 0u);
    EXPECT_EQ(stoppedCount, 1);

    device->play(toneSong(440, 10000), 0, 0, false);
    const std::vector<int16_t> sound = pull(12000, 3000);
    EXPECT_GT(analysis::rms(analysis::slice(sound, 9000, 1000)), 1000);
    EXPECT_TRUE(analysis::isFlat(analysis::slice(sound, 10000, 2000)));
}

TEST_F(EmuPlaybackTest, VolumeScalesTheSamplesWithSaturation)
{
    qttest::setSetting(Marlinet::VolumeKey, 50);
    makeDevice();
    EXPECT_EQ(device->volume(), 50);
    const QByteArray song = toneSong(440, 44100);
    const std::vector<short> plain = reference(song, 8192, 2048);
    const struct {
        int percent;
        int expectedFor(int s) const { return std::clamp(s * percent / 100, -32768, 32767); }
    } cases[] = { { 50 }, { 100 }, { 0 }, { 200 }, { 1000 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        device->setVolume(c.percent);
        device->play(song, 0, 0, false);
        const short* p = device->next(8192);
        ASSERT_NE(p, nullptr);
        const int percent = std::min(c.percent, Marlinet::MaxVolume);
        for (int i = 0; i < 8192; ++i)
            ASSERT_EQ(p[i], std::clamp(plain[size_t(i)] * percent / 100, -32768, 32767)) << i;
    }
}

// Started inside its fade (a seek image with the target as offset), a track sounds as far down
// the fade as the target lies and ends with it.
TEST_F(EmuPlaybackTest, StartedInsideTheFadeItIsAlreadyFadedAndEndsOnTime)
{
    qttest::setSetting(Marlinet::LoopCountKey, 1);
    qttest::setSetting(Marlinet::FadeSecondsKey, 1);
    makeDevice();
    const uint32_t loop = 44100, end = 2 * 44100;
    const QByteArray song = loopingSong(0, loop, 440, 440);
    device->play(song, 0, 0, false);
    const double full = analysis::rms(pull(4410));
    device->play(song, int(loop + 22050), 0, true);
    const std::vector<int16_t> sound = pull(22050 + 4410);
    EXPECT_LT(analysis::rms(analysis::slice(sound, 0, 4410)), full * 0.35) << "halfway down the fade";
    EXPECT_TRUE(analysis::isFlat(analysis::slice(sound, end - loop - 22050, 4410)));
    EXPECT_EQ(device->position(), 0u);
    EXPECT_EQ(stoppedCount, 1);
}
