// The emulated device on the whole real path: engine, worker, double buffer, PortAudio and ALSA,
// with the sound captured by a card that plays in real time.
#include "Analysis.h"
#include "AudioEnv.h"
#include "AudioOutput.h"
#include "Songs.h"
#include "TestSettings.h"

#include "Korvel_Emu.h"
#include "Marlinet.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using namespace audiotest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Reading {
    double seconds;
    uint32_t position;
};

class RealPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        captureDevices();
        qttest::clearSettings();
        output = AudioOutput<short>::instance();
        output->init();
        output->open(CaptureDevice, Marlinet::DefaultAudioBufferSize); // as the application does
        ASSERT_TRUE(output->isOpen());
        device = new Korvel_Emu();
        QObject::connect(device, &Korvel::stopped, [this] { ++stoppedCount; });
        output->producer(device);
        output->start();
        ASSERT_TRUE(output->isStarted());
    }

    void TearDown() override
    {
        output->stop();
        output->destroy();
        delete device;
    }

    // Queries the position every 33 ms, as the main window does, for `duration` or until stopped.
    std::vector<Reading> poll(std::chrono::milliseconds duration)
    {
        std::vector<Reading> readings;
        const auto begin = Clock::now();
        while (Clock::now() - begin < duration && stoppedCount == 0) {
            const uint32_t p = device->position();
            if (stoppedCount)
                break; // that query stopped the device and returned 0
            readings.push_back({ std::chrono::duration<double>(Clock::now() - begin).count(), p });
            std::this_thread::sleep_for(33ms);
        }
        return readings;
    }

    // The left channel of what the card plays during `duration`, after `settle` for the sound that
    // was already on its way.
    static std::vector<int16_t> listen(std::chrono::milliseconds settle, std::chrono::milliseconds duration)
    {
        std::this_thread::sleep_for(settle);
        captureDevices().clear();
        std::this_thread::sleep_for(duration);
        return analysis::channel(captureDevices().samples(), 2, 0);
    }

    AudioOutput<short>* output = nullptr;
    Korvel_Emu* device = nullptr;
    int stoppedCount = 0;
};

// The first and the last index whose sample is louder than `threshold`; both 0 when none is.
struct Sounding {
    size_t first = 0, last = 0;
};

Sounding sounding(const std::vector<int16_t>& mono, int threshold)
{
    Sounding span;
    for (size_t i = 0; i < mono.size(); ++i) {
        if (std::abs(mono[i]) > threshold) {
            if (!span.first)
                span.first = i;
            span.last = i;
        }
    }
    return span;
}

} // namespace

TEST_F(RealPathTest, PlaysAToneAtItsPitchForItsLengthAndThenStops)
{
    const double hz = psgFrequency(psgPeriod(440));
    captureDevices().clear();
    device->play(toneSong(440, 66150), 0, 0, false); // 1.5 s
    const std::vector<Reading> readings = poll(3000ms);
    ASSERT_EQ(stoppedCount, 1) << "the position query at the end of the song stops the device";
    EXPECT_FALSE(device->isPlaying());
    EXPECT_EQ(device->position(), 0u);
    std::this_thread::sleep_for(300ms);

    // The position grows at 44100 frames per second of wall time.
    ASSERT_GE(readings.size(), 10u);
    const Reading& a = readings[2];
    const Reading& b = readings.back();
    const double rate = (double(b.position) - a.position) / (b.seconds - a.seconds);
    EXPECT_NEAR(rate, 44100, 44100 * 0.08);
    EXPECT_LE(b.position, 66150u);

    const std::vector<int16_t> left = analysis::channel(captureDevices().samples(), 2, 0);
    const Sounding span = sounding(left, 1000);
    const size_t first = span.first, last = span.last;
    ASSERT_GT(last, first);
    // The chips sound on after the end of the data until the position query stops the device: at
    // about one query interval (33 ms) and one callback (23 ms) later; a loaded machine adds some.
    const double length = double(last - first) / 44100;
    EXPECT_GT(length, 1.5 - 0.01) << "the tone lasts as long as the song";
    EXPECT_LT(length, 1.5 + 0.1) << "and ends when the query stops the device";
    const double pitch = analysis::zeroCrossingPitch(analysis::slice(left, first + 11025, 22050), 44100);
    EXPECT_NEAR(pitch, hz, hz * 0.01);
    EXPECT_TRUE(analysis::isFlat(analysis::slice(left, last + 2205, 4410), 0)) << "silence after the end";
}

TEST_F(RealPathTest, PauseAndStopFallSilentAndPlayResumesTheTone)
{
    const double hz = psgFrequency(psgPeriod(440));
    device->play(toneSong(440, 441000), 0, 0, false);
    std::this_thread::sleep_for(400ms);

    device->pause();
    const uint32_t pausedAt = device->position();
    const std::vector<int16_t> paused = listen(250ms, 400ms);
    EXPECT_GT(paused.size(), 44100u / 4) << "the card keeps playing during the pause";
    EXPECT_TRUE(analysis::isFlat(paused, 0)) << "silence while paused";
    EXPECT_EQ(device->position(), pausedAt);

    device->play();
    const std::vector<int16_t> resumed = listen(250ms, 300ms);
    EXPECT_NEAR(analysis::zeroCrossingPitch(resumed, 44100), hz, hz * 0.01);
    EXPECT_GT(device->position(), pausedAt + 44100 / 2);

    device->stop();
    EXPECT_EQ(stoppedCount, 1);
    const std::vector<int16_t> stopped = listen(250ms, 400ms);
    EXPECT_GT(stopped.size(), 44100u / 4);
    EXPECT_TRUE(analysis::isFlat(stopped, 0)) << "silence after stop";
    EXPECT_EQ(device->position(), 0u);
}

TEST_F(RealPathTest, PositionFoldsAtTheLoopAndTheLoopPlaysOn)
{
    const uint32_t intro = 22050, loop = 22050;
    device->play(loopingSong(intro, loop, 440, 660), 0, 0, false);
    const std::vector<Reading> readings = poll(2200ms);
    ASSERT_GE(readings.size(), 30u);
    int wraps = 0;
    for (size_t i = 0; i < readings.size(); ++i) {
        EXPECT_LT(readings[i].position, intro + loop);
        if (readings[i].seconds > 0.7) {
            EXPECT_GE(readings[i].position, intro) << "past the intro the position stays in the loop";
        }
        if (i && readings[i].position < readings[i - 1].position)
            ++wraps;
    }
    EXPECT_GE(wraps, 2);
    EXPECT_EQ(stoppedCount, 0);
    const double hz = psgFrequency(psgPeriod(660));
    EXPECT_NEAR(analysis::zeroCrossingPitch(listen(0ms, 300ms), 44100), hz, hz * 0.01)
        << "the loop, not the intro";
}

// With a loop count, the sound card hears the intro, the loops, a fade that falls and then
// nothing, at the played length; the device stops itself there.
TEST_F(RealPathTest, LoopCountFadesTheLastPassAndEndsAtThePlayedLength)
{
    qttest::setSetting(Marlinet::LoopCountKey, 1);
    qttest::setSetting(Marlinet::FadeSecondsKey, 1);
    const uint32_t intro = 13230, loop = 22050; // 0.3 s, 0.5 s; played: 1.8 s
    captureDevices().clear();
    device->play(loopingSong(intro, loop, 440, 440), 0, 0, false);
    const std::vector<Reading> readings = poll(3000ms);
    qttest::clearSettings();
    ASSERT_EQ(stoppedCount, 1);
    ASSERT_FALSE(readings.empty());
    EXPECT_GT(readings.back().position, intro + loop) << "positions run on past the loop";
    EXPECT_LE(readings.back().position, intro + loop + 44100u);
    std::this_thread::sleep_for(300ms);

    const std::vector<int16_t> left = analysis::channel(captureDevices().samples(), 2, 0);
    const Sounding span = sounding(left, 50);
    const size_t first = span.first, last = span.last;
    ASSERT_GT(last, first + 44100);
    const auto rmsAt
        = [&](double s) { return analysis::rms(analysis::slice(left, first + size_t(s * 44100), 2205)); };
    const double full = rmsAt(0.5);
    EXPECT_GT(full, 1000);
    EXPECT_LT(rmsAt(1.1), full * 0.8) << "the fade has begun";
    EXPECT_LT(rmsAt(1.4), rmsAt(1.1) * 0.7);
    EXPECT_LT(rmsAt(1.7), rmsAt(1.4) * 0.7);
    const double end = double(last - first) / 44100;
    EXPECT_GT(end, 1.6);
    EXPECT_LT(end, 1.8 + 0.02) << "nothing after the played length";
}
