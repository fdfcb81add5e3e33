// The playback core on the real direct device and stream player, over the simulated Korvel: after
// a seek the position shown is the hardware's play time counted from the target, and a track ends
// when the hardware has played it to its end, then the next entry follows.
#include "KorvelHost.h"
#include "KorvelSim.h"
#include "Marlinet.h"
#include "PlaybackCore.h"
#include "SimTestSupport.h"
#include "TestSettings.h"
#include "Timing.h"
#include "VgmBuilder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>

using korvelsim::sim;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// `seconds` of PSG notes, one every tenth of a second, so a seek lands among writes.
QString writeTrack(const QString& path, int seconds)
{
    vgmtest::VgmBuilder b;
    b.sn76489(3579545);
    for (int i = 0; i < seconds * 10; ++i)
        b.psg(uint8_t(0x80 | (i & 0x0F))).psg(uint8_t(0x04 + (i % 8))).psg(0x90).wait(4410);
    b.psg(0x9F).end();
    b.save(QFile::encodeName(path).toStdString());
    return path;
}

} // namespace

TEST(DirectPosition, ASeekShowsTheHardwaresTimeFromTheTargetAndTheTrackEndsWhenItHasPlayed)
{
    korvelsim::Config config;
    config.bufferSize = 4096;
    config.drainBytesPerSecond = 20000;
    sim().reset(config);
    qttest::clearSettings();
    qttest::setSetting(Marlinet::OutputDeviceKey, Marlinet::KorvelDirect);
    qttest::setSetting(Marlinet::EndOfTrackKey, Marlinet::EndNext);
    QTemporaryDir dir;
    KorvelHost host;
    host.setupKorvel();
    PlaybackCore core(&host);
    core.addFiles({ writeTrack(dir.filePath(QStringLiteral("a.vgm")), 4),
                      writeTrack(dir.filePath(QStringLiteral("b.vgm")), 2) },
        false);

    core.play(0);
    korvelsim::pumpUntil([] { return false; }, 400);
    core.seekTo(2500);
    const Clock::time_point seeked = Clock::now();
    korvelsim::pumpUntil([] { return false; }, 600);
    core.refreshPosition();
    const double shown = core.positionMs() / 1000.0;
    qInfo("direct device: shown %.3f s, %.3f s after a seek to 2.5 s", shown, since(seeked));
    // The hardware's clock runs from the moment the image's play code went out: a little after
    // the seek, never before it.
    EXPECT_GE(shown, 2.5 + since(seeked) - 0.1 * testtiming::Slack) << "the position restarted instead of counting from the target";
    EXPECT_LE(shown, 2.5 + since(seeked) + 0.02);

    ASSERT_TRUE(korvelsim::pumpUntil([&] { return core.currentEntry() == 1; }, 4000)) << "the track did not end";
    qInfo("direct device: ended %.3f s after the seek, 1.5 s before the end", since(seeked));
    EXPECT_NEAR(since(seeked), 4.0 - 2.5, 0.1 * testtiming::Slack) << "the track ended away from its length";
    EXPECT_TRUE(core.isPlaying()) << "the next entry follows";
    EXPECT_EQ(sim().errors(), std::vector<std::string>());
    core.stop();
}
