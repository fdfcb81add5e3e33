/*
 * Drives a player window with playlist files written to disk and checks the entries it ends up
 * with, the status bar and whether playing started. The tests write their files below the
 * fixture's folder, then hand them over through a menu action, a drop or a direct call. Where a
 * file dialog is involved, its answer is arranged before the action is triggered.
 */
#include "FileDialogs.h"
#include "M3u.h"
#include "PlayerTestSupport.h"
#include "PlaylistTableModel.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QStatusBar>
#include <QUrl>


class PlaylistFilesTest : public PlayerTest {
protected:
    QString at(const QString& relative) const { return dir.filePath(relative); }
    QStringList entryPaths() const
    {
        QStringList out;
        for (const PlaylistItem& item : window->entries())
            out << item.path();
        return out;
    }
    QAction* action(const char* name) const { return window->findChild<QAction*>(QLatin1String(name)); }
    QString status() const { return window->statusBar()->currentMessage(); }
    // Sends the enter event before the drop, as a real drag does. The events only point at the
    // MIME data, so it has to live until both sendEvent calls have returned.
    void drop(const QList<QUrl>& urls)
    {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &dropped);
    }
};

TEST_F(PlaylistFilesTest, OpenPlaylistReplacesTheEntriesAndCountsTheMissingOnes)
{
    addEntries(2);
    const QString a = uitest::writeVgm(at(QStringLiteral("pack/a.vgm")), QStringLiteral("A"));
    const QString b = uitest::writeVgm(at(QStringLiteral("pack/sub/b.vgm")), QStringLiteral("B"));
    // The byte order mark and the CR LF line ends must not end up in a path. Two listed files are
    // missing, gone.vgm and the name with a space, also gone.vgm; notes.txt exists but is no
    // music, so it gives no entry and does not raise the count of 2.
    uitest::writeBytes(at(QStringLiteral("pack/list.m3u")),
        "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:1,X - A\r\na.vgm\r\ngone.vgm\r\nsub/b.vgm\r\nalso "
        "gone.vgm\r\nnotes.txt\r\n");
    uitest::writeBytes(at(QStringLiteral("pack/notes.txt")), "not music");

    qttest::SeenFileDialog seen;
    qttest::answerNextFileDialog(seen, [&](QFileDialog* d) {
        qttest::typeAndAccept(d, at(QStringLiteral("pack")), QStringLiteral("list.m3u"));
    });
    ASSERT_NE(nullptr, action("actionOpenPlaylist"));
    action("actionOpenPlaylist")->trigger();
    EXPECT_EQ(QStringLiteral("Open playlist"), seen.title);
    EXPECT_EQ(QStringList { QStringLiteral("Playlists (*.m3u8 *.m3u)") }, seen.filters);
    EXPECT_EQ((QStringList { a, b }), entryPaths()) << "the old entries stay or the listed ones are missing";
    // The title is A, not the X - A that the EXTINF line gives.
    EXPECT_EQ(QStringLiteral("A"), titleOfRow(0));
    EXPECT_TRUE(status().contains(QStringLiteral("2 files"))) << status().toStdString();
    EXPECT_EQ(0, playCalls());
}

TEST_F(PlaylistFilesTest, SaveAsWritesWhatOpenReadsBack)
{
    // One file lies beside the playlist, one in a subfolder with a non-ASCII name and one outside
    // the folder, so each kind of path has to survive the way back.
    const QStringList files = {
        uitest::writeVgm(at(QStringLiteral("music/01.vgm")), QStringLiteral("One")),
        uitest::writeVgm(at(QString::fromUtf8("music/\xE6\x9B\xB2/\xE3\x82\xBD.vgm")), QStringLiteral("Two")),
        uitest::writeVgm(at(QStringLiteral("elsewhere/03.vgm")), QStringLiteral("Three")),
    };
    window->openFiles_(files, false);

    qttest::SeenFileDialog seen;
    qttest::answerNextFileDialog(seen, [&](QFileDialog* d) {
        qttest::typeAndAccept(d, at(QStringLiteral("music")), QStringLiteral("mine"));
    });
    action("actionSavePlaylistAs")->trigger();
    EXPECT_EQ(QStringLiteral("Save playlist"), seen.title);
    const QString saved = at(QStringLiteral("music/mine.m3u8"));
    ASSERT_TRUE(QFile::exists(saved)) << "no .m3u8 added to a bare name";
    const QByteArray text = uitest::readBytes(saved);
    // The line breaks on both sides prove that the file beside the playlist is written as a bare
    // name, not as the end of a longer path.
    EXPECT_TRUE(text.contains("\n01.vgm\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("#EXTINF:1,One\n"));

    // Empties the window, so the entries compared below can come only from the saved file.
    window->openFiles_({}, true);
    drop({ QUrl::fromLocalFile(saved) });
    EXPECT_EQ(files, entryPaths());
    EXPECT_TRUE(status().isEmpty()) << status().toStdString();
}

TEST_F(PlaylistFilesTest, PlaylistsInsidePlaylistsAreNotFollowed)
{
    const QString a = uitest::writeVgm(at(QStringLiteral("a.vgm")), QStringLiteral("A"));
    // This list names itself and a second one that names it back; following either could add a.vgm
    // twice or never end.
    uitest::writeBytes(at(QStringLiteral("self.m3u")), "a.vgm\nself.m3u\nother.m3u8\n");
    uitest::writeBytes(at(QStringLiteral("other.m3u8")), "self.m3u\n");
    window->openFiles_({ at(QStringLiteral("self.m3u")) }, false);
    EXPECT_EQ(QStringList { a }, entryPaths());
}

TEST_F(PlaylistFilesTest, AddPathsTakesFilesFoldersAndPlaylistsAndPlaysTheFirstAdded)
{
    addEntries(1);
    const QString single = uitest::writeVgm(at(QStringLiteral("single.vgm")), QStringLiteral("S"));
    const QString inFolder = uitest::writeVgm(at(QStringLiteral("folder/f.vgm")), QStringLiteral("F"));
    const QString deeper = uitest::writeVgm(at(QStringLiteral("folder/deeper/d.vgm")), QStringLiteral("D"));
    const QString listed = uitest::writeVgm(at(QStringLiteral("listed.vgm")), QStringLiteral("L"));
    uitest::writeBytes(at(QStringLiteral("list.m3u8")), "listed.vgm\n");

    window->addPaths({ single, at(QStringLiteral("folder")), at(QStringLiteral("absent.vgm")),
                         at(QStringLiteral("list.m3u8")) },
        true);
    // Skips the entry that was there before. The folder and the list unfold in their place among
    // the arguments, and absent.vgm gives no entry.
    EXPECT_EQ((QStringList { single, deeper, inFolder, listed }), entryPaths().mid(1));
    EXPECT_TRUE(window->isPlaying());
    EXPECT_EQ(1, window->currentEntry()) << "not the first added entry";
    EXPECT_TRUE(status().contains(QStringLiteral("absent.vgm"))) << status().toStdString();

    // Nothing playable added: nothing starts, nothing else changes.
    device()->calls.clear();
    window->addPaths({ at(QStringLiteral("absent.vgm")) }, true);
    // The calls were cleared just before, so the play call of the first addition does not count
    // here.
    EXPECT_EQ(0, playCalls());
    EXPECT_EQ(1, window->currentEntry());
}
