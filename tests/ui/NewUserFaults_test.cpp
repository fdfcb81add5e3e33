// SPDX-License-Identifier: GPL-3.0-or-later
// The faults a new user met trying the window, one case each, as they met them: folders added in
// the file system's order and not into subfolders, messages that ran together, broken files taken
// in, the File menu's "Close" that quits. Runs offscreen and once more on a virtual X display.
#include "PlayerTestSupport.h"

#include "FileDialogs.h"
#include "PlaylistTableModel.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QStatusBar>
#include <QTest>

#include <functional>

namespace {

// Files named 2, 4, 5, 1, 3 written in that order (the order a directory listing tends to keep),
// and a subfolder with a sixth.
QString numberedFolder(const QString& folder)
{
    // Each number serves as both file name and title, so the titles read back from the table tell
    // directly which file landed in which row. A listing kept in the order of writing would give
    // 2, 4, 5, 1, 3.
    for (int n : { 2, 4, 5, 1, 3 })
        uitest::writeVgm(QStringLiteral("%1/%2.vgm").arg(folder).arg(n), QString::number(n));
    uitest::writeVgm(folder + QStringLiteral("/sub/6.vgm"), QStringLiteral("6"));
    return folder;
}

// The 6 exists only in the subfolder, so one comparison checks both the sorting and the descent
// into subfolders.
const QStringList NaturalOrder { "1", "2", "3", "4", "5", "6" };

} // namespace

// The helpers look up `window` when they are called, so they work on whichever window the test
// loop has just built. `dir` is shared by all the cases, which is why each case uses file and
// folder names of its own.
class NewUserFaultsTest : public PlayerTest {
protected:
    QStringList titles() const
    {
        QStringList out;
        for (int row = 0; row < rows(); ++row)
            out << titleOfRow(row);
        return out;
    }
    QString status() const { return window->statusBar()->currentMessage(); }
    QString at(const QString& relative) const { return dir.filePath(relative); }
    // The answer is registered before the action runs, because the action opens the dialog and
    // something must be ready to accept it.
    void chooseFolderIn(const QString& folder, void (Player::*choose)())
    {
        qttest::answerNextFileDialog([folder](QFileDialog* d) {
            d->setDirectory(folder);
            // QFileDialog declares accept() as protected, while QDialog has it public. The call is
            // virtual, so the file dialog's own version still runs.
            static_cast<QDialog*>(d)->accept();
        });
        (window.get()->*choose)();
    }
    // Sends the events straight to the window, without a real drag. Both are delivered
    // synchronously, so the mime data on the stack outlives them.
    void drop(const QString& path)
    {
        QMimeData data;
        data.setUrls({ QUrl::fromLocalFile(path) });
        // The enter event has to come first: QApplication hands a drop to the widget that accepted
        // the enter, so a drop alone would reach nothing.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &dropped);
    }
};

TEST_F(NewUserFaultsTest, EachFaultFoundTryingTheWindowIsMended)
{
    struct Case {
        const char* fault;
        std::function<void()> run;
    };
    // The lambdas capture by reference and run only in the loop below, after the window for their
    // case exists.
    const Case cases[] = {
        { "Add Folder lists the files in natural order and goes into subfolders",
            [&] {
                chooseFolderIn(numberedFolder(at("add")), &Player::addFolder);
                EXPECT_EQ(NaturalOrder, titles());
            } },
        { "a dropped folder as well",
            [&] {
                drop(numberedFolder(at("dropped")));
                EXPECT_EQ(NaturalOrder, titles());
            } },
        { "a folder named on the command line as well",
            [&] {
                window->addPaths({ numberedFolder(at("named")) }, true);
                EXPECT_EQ(NaturalOrder, titles());
            } },
        { "a folder of subfolders without music says so",
            [&] {
                // Covers two kinds of folder without music: one holding a file of another kind,
                // and one that is empty.
                uitest::writeBytes(at("empty/a/readme.txt"), "text");
                QDir().mkpath(at("empty/b"));
                chooseFolderIn(at("empty"), &Player::addFolder);
                EXPECT_EQ(0, rows());
                EXPECT_EQ(QStringLiteral("No playable files in %1.").arg(at("empty")), status());
            } },
        { "a track's note and a path not found are two messages, whole in the tooltip",
            [&] {
                vgmtest::VgmBuilder published;
                // The single raw command is the one the note below counts as left out.
                published.sn76489(3579545).set32(0x30, 3579545).raw({ 0x54, 0x08, 0x00 }).wait(44100).end();
                published.save(QFile::encodeName(at("ym2151.vgm")).toStdString());
                window->addPaths({ at("ym2151.vgm"), at("missing.vgm") }, true);
                const QString note = QStringLiteral("YM2151: not on the Korvel, 1 command left out");
                const QString absent = QStringLiteral("Not found: %1").arg(at("missing.vgm"));
                // Neither message may replace the other: the status bar joins them on one line,
                // the tooltip puts each on its own.
                EXPECT_EQ(note + QStringLiteral("  |  ") + absent, status());
                EXPECT_EQ(note + QLatin1Char('\n') + absent, window->statusBar()->toolTip());
            } },
        { "a file of another kind named on the command line is told about",
            [&] {
                uitest::writeBytes(at("notes.txt"), "my notes");
                // The refused file comes first, so the case also shows that a refusal does not
                // keep the next file from being added.
                window->addPaths(
                    { at("notes.txt"), uitest::writeVgm(at("a.vgm"), QStringLiteral("a")) }, false);
                EXPECT_EQ(QStringList { "a" }, titles());
                EXPECT_EQ(
                    QStringLiteral(
                        "Cannot add notes.txt: Its name does not end in .vgm, .vgz, .pcm, .m3u or .m3u8"),
                    status());
            } },
        { "a 4-byte \"Vgm \" file is refused at adding, in the user's words",
            [&] {
                // The four bytes are the correct VGM identifier, so the length is the reason left
                // for refusing the file.
                window->openFiles_({ uitest::writeBytes(at("four.vgm"), "Vgm ") }, false);
                EXPECT_EQ(0, rows());
                EXPECT_EQ(
                    QStringLiteral("Cannot add four.vgm: The file is too short to be a VGM file (4 bytes)"),
                    status());
            } },
        { "a file cut to 300 bytes is added with a warning, shown again when it plays",
            [&] {
                vgmtest::VgmBuilder long_;
                long_.sn76489(3579545);
                // 650 steps of 4410 samples make 2,866,500 samples, which at 44100 per second is
                // 65 s, the 1:05 expected below.
                for (int step = 0; step < 650; ++step)
                    long_.psg(uint8_t(0x80 | (step & 15))).wait(4410);
                long_.end();
                const vgmtest::Bytes whole = long_.build();
                // The cut is made after building, so the header still gives the full length. The
                // 650 steps take far more than 300 bytes, so the copy stays inside the buffer.
                window->openFiles_({ uitest::writeBytes(at("cut.vgm"),
                                       QByteArray(reinterpret_cast<const char*>(whole.data()), 300)) },
                    false);
                ASSERT_EQ(1, rows());
                // Only the start of the held time is compared: it must be under ten seconds, but
                // the exact second is left open.
                EXPECT_TRUE(
                    status().startsWith(QStringLiteral("cut.vgm: The file is cut short: it holds 0:0")))
                    << status().toStdString();
                EXPECT_TRUE(status().endsWith(QStringLiteral("of the 1:05 its header gives")))
                    << status().toStdString();
                const QString warning = table()->model()->index(0, 0).data(Qt::ToolTipRole).toString();
                EXPECT_TRUE(warning.startsWith(QStringLiteral("The file is cut short")))
                    << warning.toStdString();
                // Beside what adding said, as the note of the track that plays.
                window->play(0);
                EXPECT_TRUE(status().endsWith(QStringLiteral("  |  ") + warning)) << status().toStdString();
            } },
        { "File > Quit is named for what it does",
            [&] {
                auto* quit = widget<QAction>("actionClose");
                EXPECT_EQ(QStringLiteral("&Quit"), quit->text());
                // With an explicit role, macOS places the entry by that role instead of guessing
                // from its text.
                EXPECT_EQ(QAction::QuitRole, quit->menuRole());
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        window = std::make_unique<Player>(nullptr, testApplication()->korvelProvider());
        window->show();
        // A failed assertion here leaves the whole test, while one inside a case's lambda leaves
        // just that lambda and the loop goes on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        c.run();
        // Destroys the window before the next one is built; the assignment above would otherwise
        // construct the new window while the old one still lived.
        window.reset();
    }
}
