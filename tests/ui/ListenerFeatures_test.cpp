// SPDX-License-Identifier: GPL-3.0-or-later
// What a listener used to a mature desktop player looks for in the window: the filter box, Undo,
// file dialogs that remember where they were, Export to WAV (the same bytes as marlinet-render),
// the track information, the time under the pointer on the seek bar, the volume's percentage and
// Help > About.
#include "ChildProcess.h"
#include "Emulation.h"
#include "FileDialogs.h"
#include "PlayerTestSupport.h"
#include "PlaylistTableModel.h"
#include "TrackInfoDialog.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolTip>

#include <unistd.h>

namespace {

// Creates the parent folders first, so a path such as a/b.vgm can be used in an empty temporary
// folder. It returns the path, which lets a list of files be written and collected in one
// expression.
QString writeTagged(const QString& path, const vgmtest::Gd3Tag& tag, uint32_t seconds = 1)
{
    vgmtest::VgmBuilder builder;
    builder.sn76489(3579545).wait(seconds * 44100u).end();
    builder.gd3(tag);
    QDir().mkpath(QFileInfo(path).absolutePath());
    builder.save(QFile::encodeName(path).toStdString());
    return path;
}

// The original title goes into the tag's Japanese field, and the other four into the English ones.
vgmtest::Gd3Tag tagOf(const char16_t* title, const char16_t* game, const char16_t* author,
    const char16_t* system, const char16_t* originalTitle = u"")
{
    vgmtest::Gd3Tag tag;
    tag.titleEn = title;
    tag.gameEn = game;
    tag.authorEn = author;
    tag.systemEn = system;
    tag.titleJp = originalTitle;
    return tag;
}

} // namespace

// The helpers look at the playlist from two sides: shownTitles() reads the table, so it follows
// the filter, while playlistTitles() reads the window's entries in playlist order, whatever is
// hidden. Comparing the two tells an action that changed the playlist from one that changed only
// the view.
class ListenerFeaturesTest : public PlayerTest {
protected:
    QAction* action(const char* name) const { return widget<QAction>(name); }
    QLineEdit* filter() const { return widget<QLineEdit>("filterLineEdit"); }
    QStringList shownTitles() const
    {
        QStringList titles;
        for (int row = 0; row < rows(); ++row)
            titles << titleOfRow(row);
        return titles;
    }
    QStringList playlistTitles() const
    {
        QStringList titles;
        for (const PlaylistItem& item : window->entries())
            titles << item.title();
        return titles;
    }
    QString status() const { return window->statusBar()->currentMessage(); }
    QString at(const QString& relative) const { return dir.filePath(relative); }
    // The numbers are rows of the table as it is shown, not playlist entries; under a filter the
    // two differ. Whole rows are selected, and what was selected before is dropped.
    void selectShownRows(std::initializer_list<int> shown)
    {
        table()->clearSelection();
        for (int row : shown)
            table()->selectionModel()->select(
                table()->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Keyboard focus and shortcuts need an active, exposed window, so a test calls this before it
    // sends keys or asks hasFocus().
    void showWindow()
    {
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // Exports what is selected, answering the dialog with `answer`; waits for the end.
    void exportWith(const std::function<void(QFileDialog*)>& answer)
    {
        // The answer is arranged before the action is triggered, since the dialog may hold up
        // trigger() until it is closed.
        qttest::answerNextFileDialog(answer);
        action("actionExportWav")->trigger();
        // The action is disabled while an export runs, so its being enabled again marks the end,
        // whether the export succeeded or not.
        ASSERT_TRUE(QTest::qWaitFor([this] { return action("actionExportWav")->isEnabled(); }, 60000))
            << "the export did not end";
    }
};

TEST_F(ListenerFeaturesTest, TheFilterShowsTheEntriesHoldingEveryWordAndActsOnTheEntriesShown)
{
    // The position in this list is the number startedEntry(paths) reports: 0 is Green Hill, 1
    // Boss, 2 Green Grove and 3 Intro. It stays the same when entries are deleted from the
    // playlist.
    const QStringList paths = {
        writeTagged(at("a/emerald coast.vgm"), tagOf(u"Green Hill", u"Sonic", u"Nakamura", u"Mega Drive")),
        writeTagged(at("a/b.vgm"), tagOf(u"Boss", u"Sonic", u"Nakamura", u"Mega Drive", u"ボス")),
        writeTagged(at("a/c.vgm"), tagOf(u"Green Grove", u"Other", u"Someone", u"Master System")),
        writeTagged(at("a/d.vgm"), tagOf(u"Intro", u"Third", u"Nakamura", u"Game Gear")),
    };
    window->openFiles_(paths, false);

    struct Case {
        const char* typed;
        QStringList shown;
    };
    // The cases run on one window, one after the other, so each also shows that the new text
    // replaces the last filter instead of narrowing it. The empty text at the end brings all four
    // entries back.
    const Case cases[] = {
        { "green", { "Green Hill", "Green Grove" } },
        { "GREEN hill", { "Green Hill" } }, // every word, case ignored
        { "  sonic   nakamura ", { "Green Hill", "Boss" } },
        { "master", { "Green Grove" } }, // the system
        { "emerald", { "Green Hill" } }, // the file name
        { "ボス", { "Boss" } }, // the tag's other language
        { "nothing like it", {} },
        { "", { "Green Hill", "Boss", "Green Grove", "Intro" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        filter()->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(c.shown, shownTitles());
    }

    // What is done on the rows shown is done to their entries.
    filter()->setText(QStringLiteral("nakamura"));
    // The filter shows entries 0, 1 and 3, so row 2 stands for entry 3. Taking the row for an
    // entry number would start Green Grove.
    window->itemDoubleClicked(table()->model()->index(2, 0)); // Intro
    EXPECT_EQ(3, startedEntry(paths));
    selectShownRows({ 1 }); // Boss
    action("actionDelete")->trigger();
    // Green Grove was hidden during the deletion and has to survive it, with its place between the
    // other two.
    EXPECT_EQ((QStringList { "Green Hill", "Green Grove", "Intro" }), playlistTitles());
    EXPECT_EQ((QStringList { "Green Hill", "Intro" }), shownTitles());
    // The playing entry stays the one that plays, and bold, whatever the filter hides.
    filter()->setText(QStringLiteral("green"));
    // The filter now shows Green Hill and Green Grove and hides the playing Intro. Intro is the
    // last of the three entries left, so next() finds nothing to start and the count of play calls
    // stays at one.
    window->next(); // the playlist goes on in its own order: nothing after Intro
    EXPECT_EQ(1, playCalls());

    // Ctrl+F goes to the box; Return plays the first entry shown; Escape empties it.
    showWindow();
    // The focus starts on the table, so that Ctrl+F has to move it.
    table()->setFocus();
    QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(filter()->hasFocus());
    EXPECT_EQ(QStringLiteral("green"), filter()->selectedText()) << "what it held, to be typed over";
    // The old text is selected, so the first key replaces it; without the selection the box would
    // end up holding both texts.
    QTest::keyClicks(filter(), QStringLiteral("green grove"));
    EXPECT_EQ(QStringLiteral("green grove"), filter()->text()) << "a space is typed, not play or pause";
    EXPECT_EQ(1, playCalls());
    QTest::keyClick(filter(), Qt::Key_Return);
    // The one row shown is Green Grove, number 2 in paths although it is only the second entry of
    // the shortened playlist.
    EXPECT_EQ(2, startedEntry(paths));
    QTest::keyClick(filter(), Qt::Key_Down);
    EXPECT_TRUE(table()->hasFocus());
    filter()->setFocus();
    QTest::keyClick(filter(), Qt::Key_Escape);
    EXPECT_TRUE(filter()->text().isEmpty());
    // Three rows and not four, because Boss was deleted above.
    EXPECT_EQ(3, rows());
    EXPECT_TRUE(table()->hasFocus());
}

// Takes one kind of change after another from the same five entries and undoes it before the next,
// so each expected order can be worked out from t0 to t4. Entry 3 plays all through the delete,
// the move and the sort, which shows that the playing entry is followed by identity and not by
// row.
TEST_F(ListenerFeaturesTest, UndoBringsBackWhatDeleteClearAMoveAndASortTook)
{
    const QStringList paths = addEntries(5);
    QAction* undo = action("actionUndo");
    QAction* redo = action("actionRedo");
    // A fresh window has nothing to undo: adding entries is not a step of its own, as the clear
    // below shows too.
    EXPECT_FALSE(undo->isEnabled());

    window->play(3);
    selectShownRows({ 0, 2 });
    action("actionDelete")->trigger();
    // With t0 and t2 gone, the playing t3 has moved from entry 3 to entry 1.
    EXPECT_EQ((QStringList { "t1", "t3", "t4" }), playlistTitles());
    EXPECT_EQ(QStringLiteral("&Undo Delete"), undo->text());
    undo->trigger();
    EXPECT_EQ((QStringList { "t0", "t1", "t2", "t3", "t4" }), playlistTitles());
    // The playing entry moved with the rows put back above it.
    EXPECT_TRUE(window->isPlaying());
    EXPECT_EQ(3, window->currentEntry());
    redo->trigger();
    EXPECT_EQ((QStringList { "t1", "t3", "t4" }), playlistTitles());
    // Back to five entries, so that the move starts from the full list.
    undo->trigger();

    // A drag inside the table, as the view drops the rows.
    selectShownRows({ 0 });
    // mimeData() hands its object to the caller, who has to delete it.
    std::unique_ptr<QMimeData> dragged(
        table()->model()->mimeData(table()->selectionModel()->selectedIndexes()));
    // The target row is counted with the dragged row still in place: 4 means in front of t4, so t0
    // lands between t3 and t4 and ends up as entry 3.
    ASSERT_TRUE(table()->model()->dropMimeData(dragged.get(), Qt::MoveAction, 4, 0, QModelIndex()));
    EXPECT_EQ((QStringList { "t1", "t2", "t3", "t0", "t4" }), playlistTitles());
    EXPECT_EQ(QStringLiteral("&Undo Move"), undo->text());
    undo->trigger();
    EXPECT_EQ((QStringList { "t0", "t1", "t2", "t3", "t4" }), playlistTitles());

    // A sort by the length column (longest first).
    table()->sortByColumn(PlaylistTableModel::LengthColumn, Qt::DescendingOrder);
    // The longest comes first, so the expected order is the added one reversed.
    EXPECT_EQ((QStringList { "t4", "t3", "t2", "t1", "t0" }), playlistTitles());
    EXPECT_EQ(QStringLiteral("&Undo Sort by Length"), undo->text());
    undo->trigger();
    EXPECT_EQ((QStringList { "t0", "t1", "t2", "t3", "t4" }), playlistTitles());
    // Entry t3 is still playing. In the restored order t4 follows it, while in the sorted order it
    // would be t2, so the entry started tells the two apart.
    window->next();
    EXPECT_EQ(4, startedEntry(paths)) << "the order played is the order restored";

    // Clear, with an entry added since: the cleared ones come back above it.
    window->stop();
    action("actionClearPlaylist")->trigger();
    EXPECT_EQ(0, rows());
    // Adding after the clear must leave the clear as the step to undo; if the addition took its
    // place, undo would bring back nothing.
    window->openFiles_({ uitest::writeVgm(at("later.vgm"), QStringLiteral("later")) }, false);
    undo->trigger();
    EXPECT_EQ((QStringList { "t0", "t1", "t2", "t3", "t4", "later" }), playlistTitles());
    showWindow();
    table()->setFocus();
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    // Clearing again takes the later entry as well, although it was not there the first time. The
    // undo after it therefore has six entries to bring back, not five.
    EXPECT_EQ(0, rows()) << "Ctrl+Shift+Z clears it again";
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(6, rows());
}

// Follows the remembered folder through three of the window's dialogs: the one that adds files,
// the one that adds a folder and the one that opens a playlist. The last part writes the stored
// value directly, to cover what the dialogs themselves would not store.
TEST_F(ListenerFeaturesTest, FileDialogsOfferAllPlayableFilesAndOpenWhereTheUserWasAcrossRestarts)
{
    uitest::writeVgm(at("music/album/1.vgm"), QStringLiteral("one"));
    uitest::writeBytes(at("music/album/2.pcm"), QByteArray(44100, '\x80'));
    uitest::writeBytes(at("music/album/list.m3u"), "1.vgm\n");

    qttest::SeenFileDialog seen;
    QString openedIn;
    // Picks the first filter on offer and types three quoted names, the form in which the dialog
    // takes several files at once.
    qttest::answerNextFileDialog(seen, [&](QFileDialog* d) {
        d->selectNameFilter(d->nameFilters().first());
        qttest::typeAndAccept(d, at("music/album"), QStringLiteral("\"1.vgm\" \"2.pcm\" \"list.m3u\""));
    });
    window->addFiles();
    EXPECT_EQ(QStringLiteral("All playable files (*.vgm *.vgz *.pcm *.m3u8 *.m3u)"), seen.filters.value(0));
    // The raw sample file has no tag, so its file name serves as the title. The playlist file is
    // replaced by what it lists, 1.vgm in its own folder, which is why "one" comes twice.
    EXPECT_EQ((QStringList { "one", "2.pcm", "one" }), playlistTitles());

    // After a restart the folder dialog opens there; a folder chosen there is remembered by the
    // folder it was chosen in.
    window = std::make_unique<Player>(nullptr, testApplication()->korvelProvider());
    qttest::answerNextFileDialog([&](QFileDialog* d) {
        openedIn = d->directory().absolutePath();
        d->setDirectory(at("music/album"));
        // QFileDialog declares accept() protected while QDialog has it public. The call through
        // the base is virtual, so the file dialog's own version still runs.
        static_cast<QDialog*>(d)->accept();
    });
    window->addFolder();
    EXPECT_EQ(QFileInfo(at("music/album")).absoluteFilePath(), openedIn);
    qttest::answerNextFileDialog([&](QFileDialog* d) {
        openedIn = d->directory().absolutePath();
        d->reject();
    });
    window->openPlaylist();
    // The folder chosen was music/album, so its parent is remembered, and the user finds album
    // itself in the list when the next dialog opens.
    EXPECT_EQ(QFileInfo(at("music")).absoluteFilePath(), openedIn);

    // What the store may hold besides: a folder gone since opens the nearest one above it, a file
    // its folder; what names no folder at all leaves the dialog where the toolkit opens it without
    // one (empty here: any folder that exists).
    const std::pair<QVariant, QString> stored[] = {
        { at("music/gone/deeper"), at("music") },
        { at("music/album/1.vgm"), at("music/album") },
        { QStringLiteral("relative/folder"), QString() },
        { 42, QString() },
        { QByteArray("\xff\xfe"), QString() },
    };
    for (const auto& [value, expected] : stored) {
        SCOPED_TRACE(value.toString().toStdString());
        // Written anew for each case, so a case does not depend on what the dialog before it left
        // in the store.
        qttest::setSetting(Marlinet::LastFolderKey, value);
        qttest::answerNextFileDialog([&](QFileDialog* d) {
            openedIn = d->directory().absolutePath();
            d->reject();
        });
        window->openFiles();
        if (expected.isEmpty())
            EXPECT_TRUE(QFileInfo(openedIn).isDir()) << openedIn.toStdString();
        else
            EXPECT_EQ(QFileInfo(expected).absoluteFilePath(), openedIn);
    }
}

// The window's export is the renderer's output: the same bytes as marlinet-render given the loop
// count, fade and equalizer of the settings.
TEST_F(ListenerFeaturesTest, ExportWritesTheBytesMarlinetRenderWritesAndCancelLeavesNothing)
{
    const std::string program = MARLINET_BINARY_DIR "/tools/marlinet-render";
    if (access(program.c_str(), X_OK) != 0)
        GTEST_SKIP() << "no " << program;
    vgmtest::VgmBuilder looping;
    // Period 0x3F (63) gives about 1776 Hz for a half-second intro, and 0x5A (90) about 1243 Hz
    // for a loop of one second. As the two differ in pitch, a loop that went back to the wrong
    // place would change the bytes.
    looping.sn76489(3579545)
        .psg(0x8F)
        .psg(0x03)
        .psg(0x92)
        .wait(22050)
        .loopHere()
        .psg(0x8A)
        .psg(0x05)
        .wait(44100)
        .end();
    const QString input = at("in/loop song.vgm");
    QDir().mkpath(at("in"));
    looping.save(QFile::encodeName(input).toStdString());
    // These four values differ from a plain rendering and are the ones given to the renderer below
    // as options. An export that ignored any of them would not match.
    qttest::setSetting(Marlinet::LoopCountKey, 3);
    qttest::setSetting(Marlinet::FadeSecondsKey, 1);
    qttest::setSetting(Marlinet::EqualizerBassKey, 40);
    qttest::setSetting(Marlinet::EqualizerTrebleKey, -30);
    window->openFiles_({ input }, false);
    selectShownRows({ 0 });

    QDir().mkpath(at("out"));
    QString offered;
    exportWith([&](QFileDialog* d) {
        // Read before a name is typed, so it is the name the window itself proposes, made from the
        // entry's file name.
        offered = d->selectedFiles().value(0);
        qttest::typeAndAccept(d, at("out"), QStringLiteral("mine"));
    });
    EXPECT_EQ(QStringLiteral("loop song.wav"), QFileInfo(offered).fileName());
    // Only "mine" was typed; the export has to add the extension.
    const QString exported = at("out/mine.wav");
    ASSERT_TRUE(QFile::exists(exported)) << status().toStdString();
    EXPECT_EQ(
        QStringLiteral("Exported 1 file to WAV in %1.").arg(QFileInfo(exported).absolutePath()), status());

    testsupport::ChildProcess renderer;
    std::vector<std::string> argv = testsupport::programCommand(program);
    const std::string reference = at("reference.wav").toStdString();
    // The same settings in the renderer's own terms. The fade is in milliseconds there, so one
    // second becomes 1000.
    for (const char* a : { "--loops", "3", "--fade-ms", "1000", "--bass", "40", "--treble", "-30" })
        argv.push_back(a);
    argv.push_back(input.toStdString());
    argv.push_back(reference);
    ASSERT_TRUE(renderer.start(argv));
    ASSERT_TRUE(renderer.waitForFinished(60000));
    ASSERT_EQ(0, renderer.exitCode());
    const QByteArray expected = uitest::readBytes(QString::fromStdString(reference));
    // A header of 44 bytes and four bytes per stereo frame. Half a second of intro, three loops of
    // one second and a fade of one second make 4.5 s, about 793,800 bytes; the bound asks for more
    // than 4 s, so a missing loop or fade fails here.
    ASSERT_GT(expected.size(), 44 + 4 * 44100 * 4) << "intro, three loops and the fade";
    EXPECT_TRUE(expected == uitest::readBytes(exported))
        << "the export differs from marlinet-render's output";

    // Two entries of one name into a folder; a file there of that name is replaced when the user
    // says so.
    uitest::writeBytes(at("out/loop song.wav"), "old");
    window->openFiles_({ uitest::writeVgm(at("other/loop song.vgm"), QStringLiteral("second")) }, false);
    table()->selectAll();
    // Looks for the question every 5 ms from the event loop, so it gets answered even if trigger()
    // does not return before that. The timer belongs to the window and goes with it.
    auto* answerQuestion = new QTimer(window.get());
    QObject::connect(answerQuestion, &QTimer::timeout, answerQuestion, [answerQuestion] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Stopped before the click, so the timer cannot fire again while the box is closing.
            answerQuestion->stop();
            box->button(QMessageBox::Yes)->click();
        }
    });
    answerQuestion->start(5);
    exportWith([&](QFileDialog* d) {
        // With two entries selected the dialog asks for a folder, so none of the file names is
        // typed.
        d->setDirectory(at("out"));
        static_cast<QDialog*>(d)->accept();
    });
    // The first entry takes the existing name and the second gets a number. Were the second to
    // overwrite the first, the bytes would no longer match.
    EXPECT_TRUE(expected == uitest::readBytes(at("out/loop song.wav")));
    EXPECT_GT(uitest::readBytes(at("out/loop song (2).wav")).size(), 44);

    // A long track, cancelled at once: no file, no temporary file left behind.
    vgmtest::VgmBuilder()
        .sn76489(3579545)
        .psg(0x90)
        .wait(3600u * 44100u)
        .end()
        .save(QFile::encodeName(at("in/long.vgm")).toStdString());
    window->openFiles_({ at("in/long.vgm") }, true);
    selectShownRows({ 0 });
    // Hidden files are listed too, so a temporary file with a leading dot would show up in the
    // comparison.
    const QStringList before = QDir(at("out")).entryList(QDir::Files | QDir::Hidden);
    qttest::answerNextFileDialog(
        [&](QFileDialog* d) { qttest::typeAndAccept(d, at("out"), QStringLiteral("long")); });
    // Triggered directly, because exportWith() would wait for the end and leave no chance to
    // cancel.
    action("actionExportWav")->trigger();
    auto* progress = window->findChild<QProgressDialog*>(QStringLiteral("exportProgressDialog"));
    ASSERT_NE(nullptr, progress);
    EXPECT_FALSE(action("actionExportWav")->isEnabled()) << "one export at a time";
    progress->findChild<QPushButton*>()->click();
    // Cancelling is not instant: the folder may be compared only after the action is enabled
    // again, when the export has cleaned up.
    ASSERT_TRUE(QTest::qWaitFor([this] { return action("actionExportWav")->isEnabled(); }, 60000));
    EXPECT_EQ(QStringLiteral("Export cancelled: 0 of 1 files written."), status());
    EXPECT_EQ(before, QDir(at("out")).entryList(QDir::Files | QDir::Hidden));
}

// The file is made so that the expected lines differ from what was put in: a version held as
// hexadecimal digits, markup in a name, Windows line ends and a chip that is left out.
TEST_F(ListenerFeaturesTest, TrackInformationShowsTheTagHeaderLengthsAndWhatThePlayerLeavesOut)
{
    vgmtest::Gd3Tag tag = tagOf(u"Green Hill", u"Sonic", u"Nakamura", u"Mega Drive", u"グリーンヒル");
    tag.date = u"1991-06-23";
    // The tag is data from a file, so the markup has to appear as typed and not turn into bold
    // text.
    tag.ripper = u"someone <b>bold</b>";
    // The line end in the notes is expected to come out as a plain line feed.
    tag.notes = u"first line\r\nsecond line";
    vgmtest::VgmBuilder builder;
    // A YM2151 command the Korvel has no chip for.
    builder.version(0x171)
        .sn76489(3579545)
        .set32(0x30, 3579545)
        .raw({ 0x54, 0x08, 0x00 })
        .wait(44100)
        .loopHere()
        .wait(2 * 44100)
        .end();
    builder.gd3(tag);
    const QString path = at("info.vgm");
    builder.save(QFile::encodeName(path).toStdString());
    qttest::setSetting(Marlinet::LoopCountKey, 2);
    window->openFiles_({ path }, false);
    selectShownRows({ 0 });
    action("actionTrackInformation")->trigger();
    auto* dialog = window->findChild<TrackInfoDialog*>();
    ASSERT_NE(nullptr, dialog);
    const QString text = dialog->text();
    // One second of intro, two loops of two seconds and the default fade of three seconds make the
    // 0:08.
    for (const char* expected : { "VGM 1.71", "Green Hill", "グリーンヒル", "Sonic", "Nakamura", "Mega Drive",
             "1991-06-23", "someone <b>bold</b>", "first line\nsecond line", "0:08 with 2 loops and the fade",
             "SN76489", "YM2151", "YM2151: not on the Korvel, 1 command left out" })
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    // Numbers in the user's own way of writing them.
    const QLocale locale;
    // The whole file has 132,300 samples, of which 44,100 come before the loop and 88,200 are in
    // it. The locale decides the separators, so the expected text is built with it instead of
    // being written out.
    for (const QString& expected : { QStringLiteral("0:03 (%1 samples)").arg(locale.toString(132300)),
             QStringLiteral("0:01 (%1 samples)").arg(locale.toString(44100)),
             QStringLiteral("0:02 (%1 samples)").arg(locale.toString(88200)),
             locale.toString(3.579545, 'f', 6) + QStringLiteral(" MHz") })
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    dialog->close();

    // A file that can no longer play says why.
    uitest::writeBytes(path, "Vgm ");
    window->showTrackInformation();
    // The dialog closed above may still be a child of the window, so the last one is taken, which
    // is the newest.
    dialog = window->findChildren<TrackInfoDialog*>().last();
    EXPECT_TRUE(dialog->text().contains(QStringLiteral("The file is too short to be a VGM file (4 bytes)")))
        << dialog->text().toStdString();
}

TEST_F(ListenerFeaturesTest, TheSeekBarShowsTheTimeUnderThePointerAndTheVolumeItsPercentage)
{
    window->openFiles_({ uitest::writeVgm(at("ten.vgm"), QStringLiteral("ten"), 10) }, false);
    showWindow();
    QSlider* seek = slider();
    // Nothing to seek in yet: no time to show.
    QMouseEvent idle(QEvent::MouseMove, QPointF(seek->width() / 2, seek->height() / 2),
        seek->mapToGlobal(QPointF(seek->width() / 2, seek->height() / 2)), Qt::NoButton, Qt::NoButton,
        Qt::NoModifier);
    QApplication::sendEvent(seek, &idle);
    EXPECT_FALSE(QToolTip::isVisible());

    window->play(0);
    // Sends a pointer move and returns the tooltip. The centre of the handle travels from half a
    // handle inside the left edge to half a handle inside the right one, so the fraction applies
    // to the width less one handle: with a width of 300 and a handle of 20, a quarter is at 10 +
    // 70 = 80.
    const auto hoverAt = [seek](double fraction) {
        QStyleOptionSlider option;
        option.initFrom(seek);
        const int handle = seek->style()->pixelMetric(QStyle::PM_SliderLength, &option, seek);
        const QPointF at(handle / 2.0 + fraction * (seek->width() - handle), seek->height() / 2.0);
        QMouseEvent move(
            QEvent::MouseMove, at, seek->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(seek, &move);
        return QToolTip::text();
    };
    EXPECT_EQ(QStringLiteral("0:00"), hoverAt(0));
    // A quarter of ten seconds is 2.5 s and 0.55 of them 5.5 s; the expected times drop the
    // fraction. Both lie mid-second, so a pixel of rounding does not change them.
    EXPECT_EQ(QStringLiteral("0:02"), hoverAt(0.25));
    EXPECT_EQ(QStringLiteral("0:05"), hoverAt(0.55));
    EXPECT_EQ(QStringLiteral("0:10"), hoverAt(1));
    // The one play call allowed is the start of the track, hence the subtraction; a seek would
    // show up as another.
    EXPECT_EQ(0, device()->calls.filter(QStringLiteral("play(")).size() - 1) << "hovering does not seek";

    auto* volume = widget<QSlider>("volumeSlider");
    window->setVolume(85);
    EXPECT_EQ(QStringLiteral("Volume: 85%"), volume->toolTip());
    // A value beyond the range is held at 200, and the tooltip shows the volume in effect, not the
    // one asked for.
    window->setVolume(500);
    EXPECT_EQ(QStringLiteral("Volume: 200%"), volume->toolTip());
}

TEST_F(ListenerFeaturesTest, AboutNamesTheProgramItsVersionAndLicence)
{
    action("actionAbout")->trigger();
    // The box is looked up after trigger() has returned, so it must be shown without blocking the
    // caller.
    auto* about = window->findChild<QMessageBox*>(QStringLiteral("aboutDialog"));
    ASSERT_NE(nullptr, about);
    const QString text = about->text();
    // The version is the build's own macro, joined to the name at compile time, so the test needs
    // no change for a new release.
    EXPECT_TRUE(text.contains(QStringLiteral("Marlinet " MARLINET_VERSION))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("GPL-3.0-or-later")));
    about->close();
}
