// The program's real path, as main() assembles it: the application with the real device kinds, the
// main window, an example file dropped on the window, the play button, and what reaches the sound
// card (a paced capture device).
#include "PlayerTestSupport.h"

#include "Analysis.h"
#include "AudioOutput.h"
#include "UiAudioEnv.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMimeData>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

using uitest::firstSound;
using uitest::runEventLoopFor;

} // namespace

// Runs against the device kinds the application builds itself, unlike the tests that use the
// fakes. The application object is shared by the whole test program, so whatever a test here
// changes in it has to be put back in TearDown().
class RealDevicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qttest::clearSettings();
        // An empty factory takes the place of makeFakeKorvel, so the next setupKorvel() builds a
        // real kind.
        Application::setKorvelFactory({});
    }
    void TearDown() override
    {
        // The factory goes back before setupKorvel() runs. In the other order the device left
        // behind would be a real one, and currentFake() would give later tests a null pointer.
        Application::setKorvelFactory(makeFakeKorvel);
        qttest::setSetting(Marlinet::OutputDeviceKey, Marlinet::KorvelDirect);
        testApplication()->setupKorvel();
    }
};

TEST_F(RealDevicesTest, DroppedExampleIsHeardOnTheChosenSoundCard)
{
    const QString example = QStringLiteral(MARLINET_SOURCE_DIR "/examples/sn76489-theme.vgm");
    if (!QFile::exists(example))
        GTEST_SKIP() << "no example file";
    // setupKorvel() builds the device from the store, so the kind and the card are written first.
    qttest::setSetting(Marlinet::OutputDeviceKey, Marlinet::Emulator);
    qttest::setSetting(Marlinet::EmulatorOutputDeviceKey, QStringLiteral("marlinet_two"));
    testApplication()->setupKorvel();
    ASSERT_NE(nullptr, testApplication()->audioOutput());
    ASSERT_TRUE(testApplication()->audioOutput()->isStarted());

    Player window(nullptr, testApplication()->korvelProvider());
    window.show();
    QMimeData data;
    // The text/uri-list format ends each address with a carriage return and a line feed.
    data.setData(QStringLiteral("text/uri-list"), QUrl::fromLocalFile(example).toEncoded() + "\r\n");
    // QApplication delivers a drop to the widget that accepted the drag enter before it, so the
    // enter event has to be sent first.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    ASSERT_EQ(1, window.findChild<QTableView*>()->model()->rowCount());

    audiotest::AlsaCapture& capture = uitest::captureDevices();
    runEventLoopFor(200);
    const std::vector<int16_t> before = capture.samples(1);
    // firstSound() gives the size of the buffer when nothing in it sounds, so equal numbers mean
    // silence.
    EXPECT_EQ(before.size(), firstSound(before)) << "sound before play";
    // Drops the silence recorded so far, so what is captured from here on belongs to the click.
    capture.clear(1);
    window.findChild<QToolButton*>(QStringLiteral("playButton"))->click();
    runEventLoopFor(1500);
    const QString shown = window.findChild<QLabel*>(QStringLiteral("positionLabel"))->text();
    window.stop();

    const std::vector<int16_t> played = capture.samples(1);
    const size_t start = firstSound(played);
    ASSERT_LT(start + 44100, played.size()) << "less than a second of sound reached the card";
    const std::vector<int16_t> left = analysis::channel(analysis::slice(played, start, 2 * 44100), 2, 0);
    EXPECT_GT(analysis::rms(left), 500.0);
    // The other card may have been fed nothing or only silence; both count as not chosen.
    EXPECT_TRUE(capture.samples(0).empty() || firstSound(capture.samples(0)) == capture.samples(0).size())
        << "sound on the card that was not chosen";
    // After 1.5 s of event loop the label stands at 0:01, or still at 0:00 if the start took more
    // than half a second.
    EXPECT_TRUE(shown == QStringLiteral("0:01/0:14") || shown == QStringLiteral("0:00/0:14"))
        << shown.toStdString();
}

TEST_F(RealDevicesTest, SwitchingKindsAndBackNeverTouchesAReleasedOutput)
{
    // Without an SPI bus the direct device reports every failed transfer on standard output.
    std::fflush(stdout);
    // Keeps a second descriptor for the real standard output, because dup2() closes the one
    // numbered 1 when it puts /dev/null there.
    const int savedStdout = dup(1);
    std::FILE* devNull = std::fopen("/dev/null", "w");
    dup2(fileno(devNull), 1);
    for (const QString& kind : { Marlinet::Emulator, Marlinet::KorvelDirect, Marlinet::Emulator,
             Marlinet::KorvelDirect, Marlinet::Emulator }) {
        SCOPED_TRACE(kind.toStdString());
        qttest::setSetting(Marlinet::OutputDeviceKey, kind);
        testApplication()->setupKorvel();
        ASSERT_NE(nullptr, testApplication()->korvel());
        if (kind == Marlinet::Emulator) {
            ASSERT_NE(nullptr, testApplication()->audioOutput());
            EXPECT_TRUE(testApplication()->audioOutput()->isStarted());
        } else {
            // The direct kind plays without a sound card, so the output of the emulator before it
            // must be gone.
            EXPECT_EQ(nullptr, testApplication()->audioOutput());
        }
        // Lets timers and queued events left from the switch run while the new device is in place.
        runEventLoopFor(50);
    }
    qttest::setSetting(Marlinet::OutputDeviceKey, Marlinet::Emulator);
    testApplication()->setupKorvel();
    // Flushed while descriptor 1 is still /dev/null; text left in the buffer would otherwise come
    // out on the restored output.
    std::fflush(stdout);
    dup2(savedStdout, 1);
    close(savedStdout);
    std::fclose(devNull);
}

// With "play the next entry", the real emulated device's end of a track starts the next entry by
// itself: both tones reach the card, one after the other, and then the window stops.
TEST_F(RealDevicesTest, EndOfATrackMovesOnToTheNextEntryOnTheSoundCard)
{
    qttest::setSetting(Marlinet::OutputDeviceKey, Marlinet::Emulator);
    qttest::setSetting(Marlinet::EmulatorOutputDeviceKey, QStringLiteral("marlinet_two"));
    qttest::setSetting(Marlinet::EndOfTrackKey, Marlinet::EndNext);
    testApplication()->setupKorvel();
    QTemporaryDir dir;
    QStringList paths;
    for (int period : { 254, 127 }) { // about 440 Hz, then 880 Hz
        vgmtest::VgmBuilder b;
        // The first byte carries the low four bits of the period and the second the rest: 254
        // (0xFE) gives 0x8E and 0x0F, 127 (0x7F) gives 0x8F and 0x07. Then 0x90 sets full volume,
        // and 22050 samples last half a second.
        b.sn76489(3579545)
            .psg(uint8_t(0x80 | (period & 0x0F)))
            .psg(uint8_t(period >> 4))
            .psg(0x90)
            .wait(22050);
        b.psg(0x9F).end();
        paths << dir.filePath(QStringLiteral("t%1.vgm").arg(period));
        b.save(paths.last().toStdString());
    }
    Player window(nullptr, testApplication()->korvelProvider());
    window.openFiles_(paths, false);
    audiotest::AlsaCapture& capture = uitest::captureDevices();
    runEventLoopFor(100);
    capture.clear(1);
    window.play(0);
    QElapsedTimer wait;
    wait.start();
    auto* timer = window.findChild<QTimer*>(QStringLiteral("frameTimer"));
    // An idle timer counts only after 800 ms, so a pause around the change of track at about 500
    // ms does not end the wait. Four seconds bound it.
    while (wait.elapsed() < 4000 && !(wait.elapsed() > 800 && !timer->isActive()))
        runEventLoopFor(50);
    EXPECT_FALSE(timer->isActive()) << "the second entry ends and nothing follows it";
    runEventLoopFor(200);

    // With one channel taken out, an index counts sample frames, 44100 to the second.
    const std::vector<int16_t> left = analysis::channel(capture.samples(1), 2, 0);
    const size_t start = firstSound(left);
    ASSERT_LT(start + 44100, left.size());
    // Measures from 50 ms to 300 ms after the first sound, well inside the first half-second tone.
    const double first = analysis::zeroCrossingPitch(analysis::slice(left, start + 2205, 11025), 44100);
    // Starts 700 ms after the first sound and ends at 900 ms, which leaves room for a gap of up to
    // 200 ms between the entries.
    const double second
        = analysis::zeroCrossingPitch(analysis::slice(left, start + 22050 + 8820, 8820), 44100);
    EXPECT_NEAR(first, 3579545.0 / (32 * 254), 10);
    EXPECT_NEAR(second, 3579545.0 / (32 * 127), 20);
    // TearDown() sets only the device kind, so the end-of-track choice would otherwise stay in the
    // store.
    qttest::clearSettings();
}
