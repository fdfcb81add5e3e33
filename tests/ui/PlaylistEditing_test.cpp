// Editing the playlist as a user does: keys, menus, a real drag inside the table, header clicks,
// and the window's layout kept between starts.
#include "PlayerTestSupport.h"

#include "PlaylistTableModel.h"
#include "PlaylistView.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>

class PlaylistEditingTest : public PlayerTest {
protected:
    QStringList titles() const
    {
        QStringList result;
        for (int row = 0; row < rows(); ++row)
            result << titleOfRow(row);
        return result;
    }
    void selectRows(std::initializer_list<int> which)
    {
        table()->clearSelection();
        for (int row : which)
            table()->selectionModel()->select(
                table()->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QAction* action(const char* name) const { return widget<QAction>(name); }
    void showWindow()
    {
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // The center of a cell in viewport coordinates.
    QPoint cell(int row, int column = 0) const
    {
        return table()->visualRect(table()->model()->index(row, column)).center();
    }
};

TEST_F(PlaylistEditingTest, DeleteRemovesTheSelectedEntriesAndStopsThePlayingOneFirst)
{
    addEntries(5);
    window->play(2);
    selectRows({ 1, 2 });
    device()->calls.clear();
    action("actionDelete")->trigger();
    EXPECT_EQ((QStringList { "t0", "t3", "t4" }), titles());
    EXPECT_EQ(QStringList { QStringLiteral("stop") }, device()->calls.filter(QStringLiteral("stop")));
    EXPECT_TRUE(playButtonShows(QStyle::SP_MediaPlay));
    EXPECT_FALSE(timerRunning());
}

TEST_F(PlaylistEditingTest, DeletingOtherEntriesKeepsThePlayingOnePlaying)
{
    const QStringList paths = addEntries(5);
    window->play(3);
    selectRows({ 0, 4, 1 });
    device()->calls.clear();
    action("actionDelete")->trigger();
    EXPECT_EQ((QStringList { "t2", "t3" }), titles());
    EXPECT_TRUE(device()->calls.filter(QStringLiteral("stop")).isEmpty());
    EXPECT_TRUE(timerRunning());
    // The display and the transport still go by the entry that plays (t3, 4 s long).
    device()->positionValue = 44100;
    window->frame();
    EXPECT_EQ(QStringLiteral("0:01/0:04"), label()->text());
    window->prev();
    EXPECT_EQ(2, startedEntry(paths));
}

TEST_F(PlaylistEditingTest, DeletingAPausedEntryStopsItAndNothingSelectedDeletesNothing)
{
    addEntries(2);
    window->play(1);
    window->playPause();
    table()->clearSelection();
    action("actionDelete")->trigger();
    EXPECT_EQ(2, rows());
    selectRows({ 1 });
    action("actionDelete")->trigger();
    EXPECT_EQ(QStringList { "t0" }, titles());
    EXPECT_TRUE(device()->calls.contains(QStringLiteral("stop")));
    // Not paused any more: the play button starts the first entry instead of resuming.
    button("playButton")->click();
    EXPECT_TRUE(device()->calls.last().startsWith(QStringLiteral("play(")));
}

TEST_F(PlaylistEditingTest, ClearPlaylistStopsAndTheNextAdditionStartsFromItsFirstEntry)
{
    addEntries(3);
    window->play(2);
    action("actionClearPlaylist")->trigger();
    EXPECT_EQ(0, rows());
    EXPECT_TRUE(device()->calls.contains(QStringLiteral("stop")));
    const QStringList paths = addEntries(2);
    window->next();
    EXPECT_EQ(0, startedEntry(paths));
}

TEST_F(PlaylistEditingTest, KeysSelectAllPlayPauseAndDelete)
{
    const QStringList paths = addEntries(3);
    showWindow();
    table()->setFocus();
    QTest::keyClick(table(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(3, table()->selectionModel()->selectedRows().size());

    QTest::keyClick(table(), Qt::Key_Space);
    EXPECT_EQ(0, startedEntry(paths));
    QTest::keyClick(table(), Qt::Key_Space);
    EXPECT_EQ(QStringLiteral("pause"), device()->calls.last());
    QTest::keyClick(table(), Qt::Key_Space);
    EXPECT_EQ(QStringLiteral("resume"), device()->calls.last());

    QTest::keyClick(table(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(table(), Qt::Key_Delete);
    EXPECT_EQ(0, rows());
    EXPECT_TRUE(device()->calls.contains(QStringLiteral("stop")));
}

TEST_F(PlaylistEditingTest, RealDoubleClickPlaysTheRow)
{
    const QStringList paths = addEntries(3);
    showWindow();
    // As the window system sends it: a click, then the second press as a double click.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, cell(2, 1));
    QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, cell(2, 1));
    EXPECT_EQ(2, startedEntry(paths));
    EXPECT_TRUE(table()->selectionModel()->isRowSelected(2, QModelIndex()));
}

TEST_F(PlaylistEditingTest, ToolbarButtonsNameTheirActionAndShortcutAndMenusCarryShortcuts)
{
    const std::pair<const char*, const char*> tips[] = {
        { "openButton", "Open Files (Ctrl+O)" },
        { "addButton", "Add Files (Ins)" },
        { "prevButton", "Previous (Ctrl+Left)" },
        { "playButton", "Play/Pause (Space)" },
        { "stopButton", "Stop (Ctrl+.)" },
        { "nextButton", "Next (Ctrl+Right)" },
    };
    for (const auto& [name, tip] : tips)
        EXPECT_EQ(QString::fromUtf8(tip), button(name)->toolTip()) << name;

    QStringList menus;
    QStringList withoutShortcut;
    for (QAction* menuAction : widget<QMenuBar>("menubar")->actions()) {
        menus << menuAction->text();
        for (QAction* entry : menuAction->menu()->actions())
            if (!entry->isSeparator() && entry->shortcut().isEmpty())
                withoutShortcut << entry->text();
    }
    EXPECT_EQ((QStringList { "&File", "&Edit", "&Playback", "&View", "&Help" }), menus);
    // Every command is a key away but the Help menu's. Emptying the playlist, once without one,
    // has one now that Undo brings it back; two modifiers keep it from a slip.
    EXPECT_EQ((QStringList { "&About Marlinet", "About &Qt" }), withoutShortcut);
    EXPECT_EQ(QKeySequence(QStringLiteral("Ctrl+Shift+Del")), action("actionClearPlaylist")->shortcut());
    EXPECT_EQ(QKeySequence(QKeySequence::Undo), action("actionUndo")->shortcut());
    EXPECT_EQ(QKeySequence(QKeySequence::SelectAll), action("actionSelectAll")->shortcut());
    EXPECT_EQ(QKeySequence(QKeySequence::Find), action("actionFilter")->shortcut());
    EXPECT_EQ(QKeySequence(QStringLiteral("Ctrl+Q")), widget<QAction>("actionClose")->shortcut());
    EXPECT_EQ(QStringLiteral("&Quit"), widget<QAction>("actionClose")->text());
}

TEST_F(PlaylistEditingTest, RowsDraggedInsideTheTableMoveAndThePlayingEntryFollows)
{
    const QStringList paths = addEntries(4);
    showWindow();
    window->play(0);
    selectRows({ 0, 1 });
    // An indicator left from an earlier sort (shown without sorting again).
    table()->horizontalHeader()->blockSignals(true);
    table()->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    table()->horizontalHeader()->blockSignals(false);
    QWidget* viewport = table()->viewport();
    const QRect third = table()->visualRect(table()->model()->index(2, 0));
    // Just above the third row's lower edge: the rows go below it.
    const QPoint to(third.center().x(), third.bottom() - 1);

    // What the view's drag carries (the offscreen platform runs no drag loop, so the events it
    // would deliver are sent here): the selected cells' data, offered as a copy.
    std::unique_ptr<QMimeData> data(table()->model()->mimeData(table()->selectionModel()->selectedIndexes()));
    QDragEnterEvent enter(cell(0), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDragMoveEvent move(to, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    ASSERT_TRUE(move.isAccepted());
    QDropEvent drop(QPointF(to), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // A copy to the drag's source: the view removes nothing after the drag.
    EXPECT_EQ(Qt::CopyAction, drop.dropAction());

    EXPECT_EQ((QStringList { "t2", "t0", "t1", "t3" }), titles());
    // The files are not added again, and playback goes on with t0, now the second row.
    EXPECT_EQ(4, rows());
    EXPECT_EQ(1, playCalls());
    window->next();
    EXPECT_EQ(1, startedEntry(paths));
    window->prev();
    EXPECT_EQ(0, startedEntry(paths));
    EXPECT_EQ(1, table()->currentIndex().row());
    // The rows are in no column's order any more.
    EXPECT_EQ(-1, table()->horizontalHeader()->sortIndicatorSection());
}

TEST_F(PlaylistEditingTest, FilesDroppedOnTheTableFromOutsideAreAdded)
{
    addEntries(1);
    showWindow();
    const QString other
        = uitest::writeVgm(dir.filePath(QStringLiteral("other.vgm")), QStringLiteral("other"));
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(other) });
    QWidget* viewport = table()->viewport();
    QDragEnterEvent enter(cell(0), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(cell(0)), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    EXPECT_EQ((QStringList { "t0", "other" }), titles());
}

TEST_F(PlaylistEditingTest, HeaderClicksSortAndThePlayingEntryStaysCurrent)
{
    QStringList paths;
    for (const char* title : { "Track 10", "track 2", "Track 1" })
        paths << uitest::writeVgm(dir.filePath(QString::fromLatin1(title) + QStringLiteral(".vgm")),
            QString::fromLatin1(title), int(paths.size()) + 1);
    window->openFiles_(paths, false);
    showWindow();
    window->play(0);

    QHeaderView* header = table()->horizontalHeader();
    const QPoint titleHeader(header->sectionViewportPosition(0) + 5, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, titleHeader);
    EXPECT_EQ((QStringList { "Track 1", "track 2", "Track 10" }), titles());
    EXPECT_EQ(Qt::AscendingOrder, header->sortIndicatorOrder());
    device()->positionValue = 0;
    window->frame();
    EXPECT_EQ(QStringLiteral("0:00/0:01"), label()->text()); // still Track 10's length
    window->next(); // Track 10 is the last row now
    EXPECT_EQ(1, playCalls());

    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, titleHeader);
    EXPECT_EQ((QStringList { "Track 10", "track 2", "Track 1" }), titles());
    window->next();
    EXPECT_EQ(1, startedEntry(paths));

    // By length, shortest first (Track 10 lasts 1 s, Track 1 3 s).
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
        QPoint(header->sectionViewportPosition(PlaylistTableModel::LengthColumn) + 5, header->height() / 2));
    EXPECT_EQ((QStringList { "Track 10", "track 2", "Track 1" }), titles());
}

TEST_F(PlaylistEditingTest, TheHeaderMenuShowsAndHidesColumnsAndTheLastOneStays)
{
    addEntries(1);
    showWindow();
    auto* view = window->findChild<PlaylistView*>();
    ASSERT_NE(nullptr, view);
    // Without the optional columns the model has its four.
    EXPECT_EQ(4, table()->model()->columnCount());
    // A right click on the header opens the menu.
    QHeaderView* header = table()->horizontalHeader();
    const QPoint at(10, header->height() / 2);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, header->viewport()->mapToGlobal(at));
    QApplication::sendEvent(header->viewport(), &click);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(nullptr, menu);
    EXPECT_EQ(view->columnsMenu(), menu);
    menu->close();
    ASSERT_EQ(6, menu->actions().size());
    EXPECT_FALSE(menu->actions()[PlaylistTableModel::ChipsColumn]->isChecked());
    menu->actions()[PlaylistTableModel::ChipsColumn]->trigger();
    EXPECT_EQ(6, table()->model()->columnCount());
    EXPECT_FALSE(table()->isColumnHidden(PlaylistTableModel::ChipsColumn));
    EXPECT_TRUE(table()->isColumnHidden(PlaylistTableModel::SystemColumn));
    EXPECT_EQ(QStringLiteral("SN76489"), table()->model()->index(0, PlaylistTableModel::ChipsColumn).data());

    for (int column : { 0, 1, 2, 3 })
        view->columnsMenu()->actions()[column]->trigger();
    menu = view->columnsMenu();
    EXPECT_FALSE(menu->actions()[PlaylistTableModel::ChipsColumn]->isEnabled()); // the only one shown
    view->showColumn(PlaylistTableModel::TitleColumn, true);
    view->showColumn(PlaylistTableModel::ChipsColumn, false);
    EXPECT_EQ(4, table()->model()->columnCount());
}

TEST_F(PlaylistEditingTest, TheWindowKeepsItsSizePlaceAndColumnsForTheNextStart)
{
    // The first start: larger than the smallest window (what it holds: VoicesPanel_test.cpp).
    EXPECT_TRUE(window->size().width() > 480 && window->size().height() > 320);
    addEntries(1);
    showWindow();
    QHeaderView* header = table()->horizontalHeader();
    // Once shown, the columns but the title (which fills the rest) can be resized by hand.
    EXPECT_EQ(QHeaderView::Stretch, header->sectionResizeMode(PlaylistTableModel::TitleColumn));
    EXPECT_EQ(QHeaderView::Interactive, header->sectionResizeMode(PlaylistTableModel::ArtistColumn));
    EXPECT_EQ(QHeaderView::Fixed, header->sectionResizeMode(PlaylistTableModel::LengthColumn));
    window->resize(700, 500);
    window->move(40, 60);
    header->resizeSection(PlaylistTableModel::ArtistColumn, 150);
    window->findChild<PlaylistView*>()->showColumn(PlaylistTableModel::SystemColumn, true);
    const QRect geometry = window->geometry();
    window->close();

    window = std::make_unique<Player>(nullptr, testApplication()->korvelProvider());
    EXPECT_EQ(geometry.size(), window->size());
    showWindow();
    EXPECT_EQ(geometry, window->geometry());
    header = table()->horizontalHeader();
    EXPECT_EQ(150, header->sectionSize(PlaylistTableModel::ArtistColumn));
    EXPECT_FALSE(header->isSectionHidden(PlaylistTableModel::SystemColumn));
    EXPECT_TRUE(header->isSectionHidden(PlaylistTableModel::ChipsColumn));
    EXPECT_EQ(64, header->sectionSize(PlaylistTableModel::LengthColumn));
    EXPECT_EQ(-1, header->sortIndicatorSection());
}

TEST_F(PlaylistEditingTest, DamagedLayoutInTheStoreGivesTheFirstStartLayout)
{
    const QSize firstStart = window->size();
    qttest::setSetting(Marlinet::WindowGeometryKey, QByteArray("garbage"));
    qttest::setSetting(Marlinet::WindowStateKey, QByteArray("\x00\x01", 2));
    qttest::setSetting(Marlinet::PlaylistColumnsKey, QByteArray("\xff\xff\xff\xff", 4));
    qttest::setSetting(Marlinet::PlaylistOptionalColumnsKey, true);
    window = std::make_unique<Player>(nullptr, testApplication()->korvelProvider());
    EXPECT_EQ(firstStart, window->size());
    addEntries(1);
    EXPECT_EQ(QStringLiteral("t0"), titleOfRow(0));
    showWindow();
    EXPECT_FALSE(table()->isColumnHidden(PlaylistTableModel::TitleColumn));
}

// A real drag, as the window system delivers it: only where a platform with drag and drop runs
// the test (the X11 run of this test; the offscreen platform has no drag loop).
TEST_F(PlaylistEditingTest, RealMouseDragMovesRowsOnAWindowSystem)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "the offscreen platform runs no drag and drop";
    addEntries(4);
    window->show(); // no window manager to activate it: exposed is enough for the mouse
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    selectRows({ 0 });
    QWidget* viewport = table()->viewport();
    const QRect third = table()->visualRect(table()->model()->index(2, 0));
    const QPoint from = cell(0);
    const QPoint to(third.center().x(), third.bottom() - 1);
    bool released = false;
    QTimer::singleShot(300, viewport, [&] {
        QTest::mouseMove(viewport, to - QPoint(0, 3));
        QTest::qWait(100);
        QTest::mouseMove(viewport, to);
        QTest::qWait(100);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
        released = true;
    });
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    QTest::mouseMove(viewport, from + QPoint(4, 0));
    QTest::mouseMove(viewport, from + QPoint(QApplication::startDragDistance() + 10, 4));
    // (QtTest's own checks report to no one here: gtest's are used.)
    EXPECT_TRUE(QTest::qWaitFor([&] { return released; }, 5000));
    const QStringList moved { "t1", "t2", "t0", "t3" };
    (void)QTest::qWaitFor([&] { return titles() == moved; }, 2000);
    EXPECT_EQ(moved, titles());
}
