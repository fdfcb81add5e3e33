// SPDX-License-Identifier: GPL-3.0-or-later
// The window's playback beyond the plain transport, over stand-in devices: seeking, the choice at
// the end of a track, the marker and title of the playing entry, resuming after the settings, the
// status bar for entries that cannot be played, the volume control.
#include "PlayerTestSupport.h"

#include "PlayingRowDelegate.h"
#include "SettingsDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

namespace {

class PlaybackTest : public PlayerTest {
protected:
    // The setting must be written before setupKorvel(), and the window built last, over the
    // resulting provider. Since this replaces `window`, entries are added after it, and widget
    // pointers taken from the earlier window no longer hold.
    void useEmulatedDevice()
    {
        qttest::setSetting(Marlinet::OutputDeviceKey, Marlinet::Emulator);
        testApplication()->setupKorvel();
        window = std::make_unique<Player>(nullptr, testApplication()->korvelProvider());
    }
    // A VGM entry with an intro of `intro` and a loop of `loop` samples, GD3 title and game.
    QString writeLooping(const QString& name, uint32_t intro, uint32_t loop)
    {
        vgmtest::VgmBuilder b;
        // The loop point lies between the two waits, so the header's length is intro plus one pass
        // of the loop: 44100 and 2 * 44100 samples give 3 s.
        b.sn76489(3579545).psg(0x90).wait(intro).loopHere().psg(0x9F).wait(loop).end();
        vgmtest::Gd3Tag tag;
        tag.titleEn = u"Loop";
        tag.gameEn = u"Game";
        b.gd3(tag);
        const QString path = dir.filePath(name);
        b.save(QFile::encodeName(path).toStdString());
        return path;
    }
    // Reports the end as the device would, then runs the event loop once so that reactions the
    // window has queued are done before the test checks them.
    void endTrack()
    {
        device()->emitStopped();
        QCoreApplication::processEvents();
    }
    // `from` is the size of the log noted earlier, so plays made before that moment are not
    // counted.
    QStringList playsSince(int from) const
    {
        return device()->calls.mid(from).filter(QStringLiteral("play("));
    }
    QStatusBar* statusBar() const { return widget<QStatusBar>("statusbar"); }
    // Gives an empty string when nothing was played, so a comparison fails normally instead of
    // last() being called on an empty list.
    QString lastPlay() const
    {
        const QStringList plays = device()->calls.filter(QStringLiteral("play("));
        return plays.isEmpty() ? QString() : plays.last();
    }
};

} // namespace

TEST_F(PlaybackTest, SeekingOnTheEmulatedDeviceSkipsAndKeepsAPauseWhereItIs)
{
    useEmulatedDevice();
    addEntries(3);
    window->seekTo(1000);
    EXPECT_TRUE(device()->calls.isEmpty()) << "nothing plays: nothing to seek in";

    window->play(2);
    window->seekTo(1500);
    // Milliseconds become samples at 44100 per second: 1500 ms is 66150.
    EXPECT_EQ(QStringLiteral("play(66150,0,0)"), lastPlay());
    window->seekTo(0);
    EXPECT_EQ(QStringLiteral("play(0,0,0)"), lastPlay());

    button("playButton")->click(); // pause
    // The log's size is noted after the pause, so that whatever the pause itself sent to the
    // device is not mistaken for an effect of the seek.
    const int before = int(device()->calls.size());
    window->seekTo(2000);
    EXPECT_EQ(before, device()->calls.size()) << "paused: the device is left alone";
    EXPECT_EQ(2000, window->positionMs());
    EXPECT_EQ(QStringLiteral("0:02/0:03"), label()->text());
    EXPECT_TRUE(playButtonShows(QStyle::SP_MediaPlay));
    button("playButton")->click(); // resume at the new place
    // The paused seek changed only the window's own position; it reaches the device here, as 2 s *
    // 44100 = 88200.
    EXPECT_EQ(QStringLiteral("play(88200,0,0)"), lastPlay());
    EXPECT_TRUE(timerRunning());
}

TEST_F(PlaybackTest, ArrowKeysSeekFiveSeconds)
{
    useEmulatedDevice();
    const QString path = uitest::writeVgm(dir.filePath(QStringLiteral("long.vgm")), QStringLiteral("l"), 60);
    window->openFiles_({ path }, false);
    window->show();
    window->activateWindow();
    // Focus and shortcuts depend on the active window, so the key presses wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->play(0);
    device()->positionValue = 20 * 44100;
    // Without this call the window would not yet know of the 20 s, and the step would start from
    // its old position. 20 + 5 = 25 s is 1102500 samples.
    window->frame();
    QTest::keyClick(window.get(), Qt::Key_Right);
    EXPECT_EQ(QStringLiteral("play(1102500,0,0)"), lastPlay());
    device()->positionValue = 25 * 44100;
    window->frame();
    QTest::keyClick(table(), Qt::Key_Left); // also while the table has the focus
    EXPECT_EQ(QStringLiteral("play(882000,0,0)"), lastPlay());
    // 2 - 5 would be -3 s; the seek is held at 0.
    device()->positionValue = 2 * 44100;
    window->frame();
    QTest::keyClick(window.get(), Qt::Key_Left);
    EXPECT_EQ(QStringLiteral("play(0,0,0)"), lastPlay()) << "not before the start";
}

TEST_F(PlaybackTest, SeekPastTheEndFollowsTheEndOfTrackChoice)
{
    const QStringList paths = addEntries(2);
    window->play(0);
    window->seekTo(5000);
    EXPECT_TRUE(device()->calls.contains(QStringLiteral("stop")));
    EXPECT_FALSE(timerRunning());
    // The one play call is the one from play(0), so the seek started nothing.
    EXPECT_EQ(1, playCalls()) << "the default stops";

    qttest::setSetting(Marlinet::EndOfTrackKey, Marlinet::EndNext);
    window->play(0);
    window->seekTo(5000);
    EXPECT_EQ(1, startedEntry(paths));
    EXPECT_TRUE(timerRunning());
}

TEST_F(PlaybackTest, EndOfTrackStopsPlaysTheNextOrRepeatsThePlaylist)
{
    const QStringList paths = addEntries(3);
    // "next" ends at the last of the three rows, while "repeat" wraps from row 2 to row 0.
    const struct {
        const char* choice;
        int from;
        int expected; // -1: nothing starts
    } cases[] = {
        { "stop", 0, -1 },
        { "next", 0, 1 },
        { "next", 2, -1 },
        { "repeat", 1, 2 },
        { "repeat", 2, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.choice) + " from " + std::to_string(c.from));
        qttest::setSetting(Marlinet::EndOfTrackKey, QString::fromLatin1(c.choice));
        window->play(c.from);
        // Taken after play(), so that the case's own start is not counted among the plays that
        // follow the end of the track.
        const int calls = int(device()->calls.size());
        endTrack();
        if (c.expected < 0) {
            EXPECT_TRUE(playsSince(calls).isEmpty());
            EXPECT_FALSE(timerRunning());
            EXPECT_EQ(QStringLiteral("marlinet"), window->windowTitle());
        } else {
            EXPECT_EQ(1, playsSince(calls).size());
            EXPECT_EQ(c.expected, startedEntry(paths));
            EXPECT_TRUE(timerRunning());
        }
    }
}

TEST_F(PlaybackTest, LoopCountSetsThePlayedLengthAndPositionsRunThroughIt)
{
    qttest::setSetting(Marlinet::LoopCountKey, 2);
    qttest::setSetting(Marlinet::FadeSecondsKey, 3);
    const QString looping = writeLooping(QStringLiteral("loop.vgm"), 44100, 2 * 44100);
    window->openFiles_({ looping }, false);
    window->play(0);
    // Intro 1 s, two passes of the 2 s loop and 3 s of fade: 8 s.
    EXPECT_EQ((1 + 2 * 2 + 3) * 1000, window->lengthMs());
    // 6 s lies beyond the 3 s in the header, so this shows that label and slider run on through
    // the repeats and do not jump back at the loop point.
    device()->positionValue = 6 * 44100;
    window->frame();
    EXPECT_EQ(QStringLiteral("0:06/0:08"), label()->text());
    EXPECT_EQ(6000, slider()->value());
    EXPECT_EQ(8000, slider()->maximum());

    qttest::setSetting(Marlinet::LoopCountKey, 0); // forever: the header's length
    window->play(0);
    // Endless looping has no end to compute, so the length is the intro and one pass, 1 + 2 = 3 s,
    // without a fade.
    EXPECT_EQ(3000, window->lengthMs());
}

TEST_F(PlaybackTest, PlayingRowIsMarkedAndNamedInTheTitle)
{
    const QString looping = writeLooping(QStringLiteral("loop.vgm"), 44100, 44100);
    addEntries(2);
    window->openFiles_({ looping }, false);
    auto* delegate = qobject_cast<PlayingRowDelegate*>(table()->itemDelegate());
    ASSERT_NE(nullptr, delegate);
    // Asks the delegate for the font it gives the cell, so the marker can be checked without
    // painting.
    const auto bold = [&](int row) { return delegate->font(table()->model()->index(row, 0)).bold(); };

    window->play(2);
    // Selects another row on purpose: the marker must follow the playing entry, not the selection.
    table()->selectRow(0);
    EXPECT_TRUE(bold(2));
    EXPECT_FALSE(bold(0));
    EXPECT_EQ(QStringLiteral("Loop \u2013 Game \u2013 Marlinet"), window->windowTitle());
    window->play(1);
    // This entry has no game to show, and its separator goes with it.
    EXPECT_EQ(QStringLiteral("t1 \u2013 Marlinet"), window->windowTitle());
    button("playButton")->click(); // paused: still the current entry
    EXPECT_TRUE(bold(1));
    button("stopButton")->click();
    EXPECT_FALSE(bold(1));
    EXPECT_EQ(QStringLiteral("marlinet"), window->windowTitle());
}

TEST_F(PlaybackTest, AcceptedSettingsResumeTheTrackOnTheNewDevice)
{
    addEntries(3);
    window->play(2);
    device()->positionValue = 2 * 44100;
    window->frame();
    // A QPointer becomes null when its object is destroyed, which is how the test knows that the
    // old device is gone and not merely unused.
    QPointer<FakeKorvel> before(device());

    // The call returns with the dialog still open, so the test can find it among the window's
    // children and press OK.
    window->settingsTriggered();
    window->findChild<SettingsDialog*>()
        ->findChild<QDialogButtonBox*>()
        ->button(QDialogButtonBox::Ok)
        ->click();
    ASSERT_TRUE(before.isNull());
    // The new device is the direct kind again: an image from the position, with it as offset.
    ASSERT_FALSE(device()->calls.isEmpty());
    EXPECT_EQ(QStringLiteral("play(88200,0,1)"), device()->calls.first());
    EXPECT_TRUE(timerRunning());
    EXPECT_TRUE(playButtonShows(QStyle::SP_MediaPause));

    // Paused, the window stays paused and resumes from there on the new device.
    device()->positionValue = 2 * 44100;
    window->frame();
    button("playButton")->click();
    // Cleared so that the plays from before the pause cannot be taken for a restart, should the
    // device be the same one.
    device()->calls.clear();
    window->settingsTriggered();
    // The first dialog may still be among the children, so the newest, last in the list, is used.
    window->findChildren<SettingsDialog*>()
        .last()
        ->findChild<QDialogButtonBox*>()
        ->button(QDialogButtonBox::Ok)
        ->click();
    EXPECT_TRUE(device()->calls.filter(QStringLiteral("play(")).isEmpty());
    EXPECT_TRUE(playButtonShows(QStyle::SP_MediaPlay));
    button("playButton")->click();
    // Positions count from the start of the track, not from where the image begins: 2 s reported
    // after a start at 2 s still resumes at 88200, not at 176400.
    EXPECT_EQ(QStringLiteral("play(88200,0,1)"), lastPlay());
}

TEST_F(PlaybackTest, OpeningFilesWhilePlayingStopsFirst)
{
    addEntries(3);
    window->play(2);
    device()->positionValue = 2 * 44100;
    window->frame();
    window->openFiles_(
        { uitest::writeVgm(dir.filePath(QStringLiteral("n.vgm")), QStringLiteral("n"), 1) }, true);
    EXPECT_TRUE(device()->calls.contains(QStringLiteral("stop")));
    EXPECT_FALSE(timerRunning());
    // The old track had reached 2 s. Label and position must now belong to the new entry, with its
    // length of 1 s.
    device()->positionValue = 0;
    window->frame();
    EXPECT_EQ(QStringLiteral("0:00/0:01"), label()->text());
    EXPECT_EQ(0, window->positionMs());
}

TEST_F(PlaybackTest, UnplayableEntriesAreReportedAndMovedPastAtMostOnce)
{
    // Added while it plays, then damaged: it looks compressed but does not inflate.
    const QString bad = uitest::writeVgm(dir.filePath(QStringLiteral("bad.vgm")), QStringLiteral("b"), 2);
    // The file has to be sound when it is added, as broken ones are refused then; damaging it
    // afterwards leaves the failure to play(). The two leading bytes are the gzip signature.
    auto damage = [&] { uitest::writeBytes(bad, QByteArray("\x1f\x8b", 2) + QByteArray(298, 'x')); };
    const QString good = uitest::writeVgm(dir.filePath(QStringLiteral("good.vgm")), QStringLiteral("g"), 2);
    window->openFiles_({ bad, good }, false);
    damage();
    window->play(0);
    // With the default choice the failure ends there: the good entry after it is not started.
    EXPECT_EQ(0, playCalls());
    EXPECT_FALSE(timerRunning());
    EXPECT_TRUE(playButtonShows(QStyle::SP_MediaPlay));
    EXPECT_TRUE(statusBar()->currentMessage().startsWith(QStringLiteral("Cannot play bad.vgm: ")))
        << statusBar()->currentMessage().toStdString();

    qttest::setSetting(Marlinet::EndOfTrackKey, Marlinet::EndRepeat);
    window->play(0);
    // The move to the next entry happens through the event loop, so it is not yet done when play()
    // returns.
    QCoreApplication::processEvents();
    EXPECT_EQ(1, playCalls()) << "moved on to the good entry";
    EXPECT_TRUE(statusBar()->currentMessage().contains(QStringLiteral("bad.vgm"))) << "the error stays a while";

    // A playlist of nothing playable goes round once and stops.
    uitest::writeVgm(bad, QStringLiteral("b"), 2);
    // The file was made sound again so that it can be added, here twice, and `true` replaces the
    // old list. Otherwise the good entry would still be there to play.
    window->openFiles_({ bad, bad }, true);
    damage();
    window->play(0);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // The count runs from the start of the test, so 1 is the earlier play of the good entry and
    // nothing has been added to it.
    EXPECT_EQ(1, playCalls());
    EXPECT_FALSE(timerRunning());
}

TEST_F(PlaybackTest, VolumeControlOnlyForTheEmulatedDeviceAndRemembered)
{
    // A widget in a hidden window is never visible, so without show() the next check would pass
    // whatever the device.
    window->show();
    EXPECT_FALSE(widget<QSlider>("volumeSlider")->isVisible()) << "the hardware has no volume";
    useEmulatedDevice();
    window->show();
    QSlider* volume = widget<QSlider>("volumeSlider");
    EXPECT_TRUE(volume->isVisible());
    EXPECT_EQ(100, volume->value());
    volume->setValue(40);
    EXPECT_EQ(40, qttest::setting(Marlinet::VolumeKey).toInt());
    // A second window shows that the value comes from the settings. `volume` pointed into the
    // first one, so the slider is looked up again.
    window = std::make_unique<Player>(nullptr, testApplication()->korvelProvider());
    EXPECT_EQ(40, widget<QSlider>("volumeSlider")->value());
}

TEST_F(PlaybackTest, TimeLabelHoldsTheWidestTime)
{
    QLabel* time = label();
    // Room for the widest text is reserved beforehand, so the label need not grow as the times
    // gain digits.
    EXPECT_GE(time->minimumWidth(), time->fontMetrics().horizontalAdvance(QStringLiteral("999:59/999:59")));
    EXPECT_GE(time->maximumWidth(), time->minimumWidth());
}

TEST_F(PlaybackTest, ClickOnTheSliderSeeksThereOnRelease)
{
    useEmulatedDevice();
    const QString path = uitest::writeVgm(dir.filePath(QStringLiteral("long.vgm")), QStringLiteral("l"), 100);
    window->openFiles_({ path }, false);
    window->resize(800, 320);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->play(0);
    window->frame();
    // Three quarters along the slider of a 100 s track should come out near 75 s.
    const QPoint at(slider()->width() * 3 / 4, slider()->height() / 2);
    QTest::mousePress(slider(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(QStringLiteral("play(0,0,0)"), lastPlay()) << "nothing until the release";
    QTest::mouseRelease(slider(), Qt::LeftButton, Qt::NoModifier, at);
    const QString call = lastPlay();
    ASSERT_TRUE(call.startsWith(QStringLiteral("play("))) << call.toStdString();
    // Skips the five characters of "play(", takes the first number up to the comma and turns
    // samples into seconds.
    const double seconds = call.mid(5).section(QLatin1Char(','), 0, 0).toDouble() / 44100;
    // The tolerance allows for the handle and margins, which keep pixels and values from matching
    // exactly.
    EXPECT_NEAR(seconds, 75, 5) << call.toStdString();
}

// A track that loops forever folds a seek past its end into the loop; one without a length
// (0 samples in its header) takes the seek as it is.
TEST_F(PlaybackTest, SeeksPastTheEndOfEndlessTracks)
{
    useEmulatedDevice();
    const QString looping = writeLooping(QStringLiteral("loop.vgm"), 44100, 2 * 44100);
    vgmtest::VgmBuilder b;
    // The data still holds 1 s of sound; only the length in the header is set to 0, after end().
    b.sn76489(3579545).psg(0x90).wait(44100).end().totalSamples(0);
    const QString unknown = dir.filePath(QStringLiteral("unknown.vgm"));
    b.save(QFile::encodeName(unknown).toStdString());
    window->openFiles_({ looping, unknown }, false);
    window->play(0);
    window->seekTo(8000); // intro 1 s + (7 s mod 2 s)
    // 8 s lies 7 s past the intro, which is three whole passes and 1 s more, so playback goes to 1
    // + 1 = 2 s, or 88200 samples.
    EXPECT_EQ(QStringLiteral("play(88200,0,0)"), lastPlay());
    window->play(1);
    window->seekTo(500);
    // With no length to compare against, 500 ms is neither folded nor treated as past the end: it
    // becomes 22050 samples.
    EXPECT_EQ(QStringLiteral("play(22050,0,0)"), lastPlay());
}
