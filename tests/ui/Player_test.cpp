#include "PlayerTestSupport.h"

#include "KorvelProvider.h"
#include "PlaylistTableModel.h"
#include "SettingsDialog.h"
#include "VGM.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>

TEST_F(PlayerTest, PlayButtonStartsTheSelectedEntryOrTheFirst)
{
    const QStringList paths = addEntries(3);
    table()->selectRow(2);
    button("playButton")->click();

    EXPECT_EQ(QStringList { QStringLiteral("play(0,0,0)") }, device()->calls);
    EXPECT_EQ(2, startedEntry(paths));
    EXPECT_EQ(2, table()->currentIndex().row());
    EXPECT_EQ(0, table()->currentIndex().column());
    EXPECT_TRUE(playButtonShows(QStyle::SP_MediaPause));
    EXPECT_FALSE(playButtonShows(QStyle::SP_MediaPlay));
    EXPECT_TRUE(timerRunning());

    button("stopButton")->click();
    table()->clearSelection();
    button("playButton")->click();
    EXPECT_EQ(0, startedEntry(paths)) << "nothing selected: the first entry";
}

TEST_F(PlayerTest, PlayButtonPausesAndResumesTheSameEntry)
{
    addEntries(2);
    window->play(1);
    button("playButton")->click();
    EXPECT_EQ(QStringLiteral("pause"), device()->calls.last());
    EXPECT_TRUE(playButtonShows(QStyle::SP_MediaPlay));
    EXPECT_FALSE(timerRunning());

    button("playButton")->click();
    EXPECT_EQ(QStringLiteral("resume"), device()->calls.last());
    EXPECT_EQ(1, playCalls());
    EXPECT_TRUE(playButtonShows(QStyle::SP_MediaPause));
    EXPECT_TRUE(timerRunning());

    // Stop forgets the pause: the play button then starts the first entry afresh.
    button("playButton")->click();
    button("stopButton")->click();
    button("playButton")->click();
    EXPECT_EQ(2, playCalls());
    EXPECT_EQ(1, device()->calls.filter(QStringLiteral("resume")).size());
    EXPECT_TRUE(device()->calls.last().startsWith(QStringLiteral("play(")));
}

TEST_F(PlayerTest, StopKeepsTheCurrentEntry)
{
    const QStringList paths = addEntries(3);
    window->play(1);
    device()->positionValue = 1 * 44100;
    window->frame();
    ASSERT_EQ(QStringLiteral("0:01/0:02"), label()->text());
    device()->positionValue = 0;
    device()->stopEmitsStopped = false; // as the direct device: the window refreshes by itself
    button("stopButton")->click();
    EXPECT_TRUE(device()->calls.contains(QStringLiteral("stop")));
    EXPECT_TRUE(playButtonShows(QStyle::SP_MediaPlay));
    EXPECT_FALSE(timerRunning());
    // The display is refreshed once, against the entry that was playing.
    EXPECT_EQ(QStringLiteral("0:00/0:02"), label()->text());

    button("nextButton")->click();
    EXPECT_EQ(2, startedEntry(paths));
    button("stopButton")->click();
    button("prevButton")->click();
    EXPECT_EQ(1, startedEntry(paths));
    EXPECT_EQ(3, playCalls());
}

TEST_F(PlayerTest, PreviousAndNextDoNotWrapAround)
{
    const QStringList paths = addEntries(3);
    button("nextButton")->click(); // nothing started yet: Next starts entry 0
    EXPECT_EQ(0, startedEntry(paths));
    button("prevButton")->click();
    EXPECT_EQ(1, playCalls());

    window->play(2);
    button("nextButton")->click();
    EXPECT_EQ(2, playCalls());
    button("prevButton")->click();
    EXPECT_EQ(1, startedEntry(paths));
}

TEST_F(PlayerTest, EndOfTrackShowsThePlayIconAndStartsNothingElse)
{
    addEntries(2);
    window->play(0);
    device()->emitStopped();
    EXPECT_TRUE(playButtonShows(QStyle::SP_MediaPlay));
    EXPECT_FALSE(timerRunning());
    EXPECT_EQ(1, playCalls());
    // Stopped, not paused: the play button starts entry 0 again.
    button("playButton")->click();
    EXPECT_EQ(2, playCalls());
}

TEST_F(PlayerTest, EntriesAreHandedToTheDeviceAsVgmImages)
{
    const QByteArray pcm("\x80\x81\x82\x83\x84", 5);
    const QString vgm = uitest::writeVgm(dir.filePath(QStringLiteral("a.VGM")), QStringLiteral("a"));
    const QString raw = uitest::writeBytes(dir.filePath(QStringLiteral("b.Pcm")), pcm);
    const QString gone = dir.filePath(QStringLiteral("gone.vgm"));
    window->openFiles_({ vgm, raw, gone }, false);

    window->play(0);
    EXPECT_EQ(uitest::readBytes(vgm), device()->lastVgm);
    window->play(1);
    EXPECT_EQ(VGM::pcmToVgm(pcm), device()->lastVgm);
    // A file that went away is not handed on: the window says why and stops.
    window->play(2);
    EXPECT_EQ(2, playCalls());
    EXPECT_FALSE(timerRunning());
    EXPECT_TRUE(playButtonShows(QStyle::SP_MediaPlay));
    EXPECT_TRUE(widget<QStatusBar>("statusbar")->currentMessage().contains(QStringLiteral("gone.vgm")));
}

TEST_F(PlayerTest, PositionLabelAndSliderShowThePositionAgainstTheLength)
{
    struct Case {
        int lengthSeconds;
        uint32_t position;
        const char* label;
        int slider;
    };
    // The slider spans the track's length in milliseconds.
    const Case cases[] = {
        { 185, 65 * 44100, "1:05/3:05", 65000 }, { 185, 0, "0:00/3:05", 0 },
        { 185, 185 * 44100, "3:05/3:05", 185000 }, { 3600, 3599 * 44100 + 22050, "59:59/60:00", 3599500 },
        { 10, 20 * 44100, "0:20/0:10", 10000 }, // past the length: the slider stops at its end
        { 0, 44100, "0:01/0:00", 0 }, // no length: the slider stays at 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path
            = uitest::writeVgm(dir.filePath(QStringLiteral("len.vgm")), QStringLiteral("x"), c.lengthSeconds);
        window->openFiles_({ path }, true);
        window->play(0);
        device()->positionValue = c.position;
        window->frame();
        EXPECT_EQ(QLatin1String(c.label), label()->text());
        EXPECT_EQ(c.slider, slider()->value());
    }
}

TEST_F(PlayerTest, SliderDraggedByHandSeeksOnReleaseAndTheLabelFollows)
{
    addEntries(3); // entry 2 lasts 3 s
    window->play(2);
    device()->positionValue = 44100 / 2;
    window->frame();
    device()->calls.clear();
    // A drag as the user makes it: press, move (sliderMoved), release (sliderReleased).
    slider()->setSliderDown(true);
    slider()->setSliderPosition(2500);
    EXPECT_EQ(QStringLiteral("0:02/0:03"), label()->text()) << "the label follows the drag";
    window->frame();
    EXPECT_EQ(2500, slider()->sliderPosition()) << "the slider stays under the hand";
    EXPECT_EQ(QStringList { QStringLiteral("position") }, device()->calls);
    slider()->setSliderDown(false);
    // The direct device gets an image that starts at the target, with the target as offset.
    ASSERT_GE(device()->calls.size(), 2);
    EXPECT_EQ(QStringLiteral("play(110250,0,1)"), device()->calls.at(1));
}

// Nothing of the old track stays on show once its playlist is gone; the buttons then do nothing.
TEST_F(PlayerTest, EmptyPlaylistClearsTheDisplayAndLeavesThePlayButtonAlone)
{
    addEntries(1);
    window->play(0);
    device()->positionValue = 44100 / 2;
    window->frame();
    EXPECT_EQ(QStringLiteral("0:00/0:01"), label()->text());
    window->openFiles_({}, true);
    EXPECT_EQ(QStringLiteral("0:00/0:00"), label()->text());

    button("stopButton")->click();
    EXPECT_EQ(QStringLiteral("0:00/0:00"), label()->text());

    device()->calls.clear();
    button("playButton")->click();
    EXPECT_TRUE(device()->calls.isEmpty());
    EXPECT_TRUE(playButtonShows(QStyle::SP_MediaPlay));
    EXPECT_FALSE(timerRunning());
}

TEST_F(PlayerTest, CurrentIndexIsKeptInsideAReplacedPlaylist)
{
    addEntries(5);
    window->play(4);
    const QStringList shorter = {
        uitest::writeVgm(dir.filePath(QStringLiteral("n0.vgm")), QStringLiteral("n0"), 7),
        uitest::writeVgm(dir.filePath(QStringLiteral("n1.vgm")), QStringLiteral("n1"), 8),
    };
    window->openFiles_(shorter, true);

    device()->positionValue = 0;
    window->frame(); // the timer still runs: the display reads the last entry of the new list
    EXPECT_EQ(QStringLiteral("0:00/0:08"), label()->text());
    button("nextButton")->click();
    EXPECT_EQ(1, playCalls());
    button("prevButton")->click();
    EXPECT_EQ(0, startedEntry(shorter));
}

TEST_F(PlayerTest, PositionQueryThatStopsTheDeviceEndsTheTrackOnce)
{
    // A song of length 0 is over at every query; the stop it makes comes back as stopped while
    // the window is still asking.
    addEntries(1);
    window->play(0);
    device()->stopsAtEveryQuery = true;
    window->frame();
    EXPECT_EQ(1, device()->calls.filter(QStringLiteral("stop")).size());
    EXPECT_TRUE(playButtonShows(QStyle::SP_MediaPlay));
    EXPECT_FALSE(timerRunning());

    button("stopButton")->click();
    EXPECT_EQ(QStringLiteral("0:00/0:01"), label()->text());
}

TEST_F(PlayerTest, DoubleClickStartsTheRowAndSelectsIt)
{
    const QStringList paths = addEntries(3);
    const QModelIndex cell = table()->model()->index(1, 2);
    emit table()->doubleClicked(cell);
    EXPECT_EQ(1, startedEntry(paths));
    EXPECT_EQ(4, table()->selectionModel()->selectedIndexes().size());
    EXPECT_TRUE(table()->selectionModel()->isRowSelected(1, QModelIndex()));
}

TEST_F(PlayerTest, SavedSettingsRebuildTheDeviceAndTheWindowFollowsIt)
{
    addEntries(2);
    window->play(0);
    // Not the address: the allocator may hand the freed one to the new device.
    QPointer<FakeKorvel> before(device());
    const int built = FakeKorvel::built;

    window->settingsTriggered();
    auto* dialog = window->findChild<SettingsDialog*>();
    ASSERT_NE(nullptr, dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();

    EXPECT_EQ(built + 1, FakeKorvel::built);
    ASSERT_TRUE(before.isNull());
    // Saving does not change the window's state: it keeps playing and polls the new device.
    EXPECT_TRUE(timerRunning());
    device()->positionValue = 44100;
    window->frame();
    EXPECT_EQ(QStringLiteral("0:01/0:01"), label()->text());
    // The end of a track on the new device is shown.
    device()->emitStopped();
    EXPECT_TRUE(playButtonShows(QStyle::SP_MediaPlay));
    EXPECT_FALSE(timerRunning());
}

namespace {

// A provider of the test's own, without the application: what the window needs of its owner.
class SwappingProvider : public KorvelProvider {
public:
    Korvel* korvel() const override { return current; }
    void rebuildKorvel() override
    {
        ++rebuilds;
        current = current == &first ? &second : &first;
        emit korvelRebuilt();
    }
    FakeKorvel first { Application::KorvelKind::Direct };
    FakeKorvel second { Application::KorvelKind::Direct };
    FakeKorvel* current = &first;
    int rebuilds = 0;
};

} // namespace

TEST_F(PlayerTest, WindowPlaysOnItsProvidersDeviceAndFollowsARebuildFromAnywhere)
{
    window.reset();
    SwappingProvider provider;
    Player own(nullptr, &provider);
    const QStringList paths { uitest::writeVgm(
        dir.filePath(QStringLiteral("a.vgm")), QStringLiteral("a"), 5) };
    own.openFiles_(paths, false);
    own.play(0);
    EXPECT_EQ(1, provider.first.calls.filter(QStringLiteral("play(")).size());

    // A rebuild the window did not ask for: the new device's end of track reaches it, the old
    // device's signals no longer do.
    provider.rebuildKorvel();
    provider.first.emitStopped();
    EXPECT_TRUE(own.isPlaying());
    provider.second.emitStopped();
    EXPECT_FALSE(own.isPlaying());

    // Accepting the settings asks the provider for the rebuild, and playback moves to the new one.
    own.play(0);
    EXPECT_EQ(1, provider.second.calls.filter(QStringLiteral("play(")).size());
    own.settingsTriggered();
    auto* dialog = own.findChild<SettingsDialog*>();
    ASSERT_NE(nullptr, dialog);
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(2, provider.rebuilds);
    EXPECT_EQ(&provider.first, provider.current);
    EXPECT_TRUE(own.isPlaying());
    EXPECT_EQ(2, provider.first.calls.filter(QStringLiteral("play(")).size());
}

TEST_F(PlayerTest, FormHasTheTitleMenuAndTableSetUp)
{
    EXPECT_EQ(QStringLiteral("marlinet"), window->windowTitle());
    EXPECT_EQ(QSize(480, 320), window->minimumSize());
    const QStringList expected = { QStringLiteral("&Open Files..."), QStringLiteral("O&pen Folder..."),
        QStringLiteral("&Add Files..."), QStringLiteral("A&dd Folder..."), QString(),
        QStringLiteral("Open P&laylist..."), QStringLiteral("Sa&ve Playlist As..."), QString(),
        QStringLiteral("&Export to WAV..."), QStringLiteral("Track &Information..."), QString(),
        QStringLiteral("&Settings"), QString(), QStringLiteral("&Quit") };
    QStringList texts;
    for (QAction* action : widget<QMenu>("menu_File")->actions())
        texts << (action->isSeparator() ? QString() : action->text());
    EXPECT_EQ(expected, texts);

    addEntries(1);
    EXPECT_EQ(64, table()->horizontalHeader()->sectionSize(3));
    EXPECT_EQ(QHeaderView::Fixed, table()->horizontalHeader()->sectionResizeMode(3));
    EXPECT_EQ(QHeaderView::Stretch, table()->horizontalHeader()->sectionResizeMode(0));
    EXPECT_EQ(16, table()->verticalHeader()->defaultSectionSize());
    EXPECT_EQ(QAbstractItemView::SelectRows, table()->selectionBehavior());
    EXPECT_TRUE(table()->dragEnabled());
    EXPECT_FALSE(table()->acceptDrops());
    EXPECT_TRUE(window->acceptDrops());
}
