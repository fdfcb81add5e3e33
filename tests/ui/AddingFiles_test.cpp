/*
 * Drives the player window through its file dialogs and through synthetic drag and drop events,
 * then compares the playlist's rows with the files written to disk. The rows are read back through
 * the model's own drag data, which gives full local paths in row order. An answer to a dialog is
 * registered before the action that opens the dialog. Where only the reading of the dropped text
 * matters, Player::dropPaths is called directly, without window events.
 */
#include "FileDialogs.h"
#include "PlayerTestSupport.h"

#include "PlaylistTableModel.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QSet>
#include <QStatusBar>

namespace {

QSet<QString> setOf(const QStringList& list)
{
    return QSet<QString>(list.begin(), list.end());
}

} // namespace

class AddingFilesTest : public PlayerTest {
protected:
    // Asks the model for the drag data of one row at a time and takes its first URL. A row without
    // a URL gives an empty string, so the later rows keep their positions in the result.
    QStringList paths() const
    {
        QStringList result;
        auto* model = window->findChild<PlaylistTableModel*>();
        for (int i = 0; i < rows(); ++i) {
            // The caller owns the object that mimeData returns.
            std::unique_ptr<QMimeData> row(model->mimeData({ table()->model()->index(i, 0) }));
            result << row->urls().value(0).toLocalFile();
        }
        return result;
    }
    // Sends the enter event and then the drop, the order in which a real drag arrives. ASSERT_TRUE
    // leaves only this helper, so after a refused enter the calling test goes on with nothing
    // dropped.
    void drop(const QByteArray& uriList)
    {
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), uriList);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &dropped);
        EXPECT_TRUE(dropped.isAccepted()); // the source learns that the files were taken
    }
    QString path(const char* relative) const { return dir.filePath(QLatin1String(relative)); }
};

TEST_F(AddingFilesTest, OpenFilesReplacesAddFilesAppendsAndCancelChangesNothing)
{
    // Two rows that opening files has to replace.
    addEntries(2);
    uitest::writeVgm(path("A.VGM"), QStringLiteral("a"));
    // At 44100 one-byte samples per second, 88200 bytes last two seconds, the 0:02 expected below.
    uitest::writeBytes(path("b.pcm"), QByteArray(88200, '\x80'));
    uitest::writeBytes(path("c.txt"), "text");

    qttest::SeenFileDialog seen;
    qttest::answerNextFileDialog(seen, [this](QFileDialog* d) {
        // Quoted names choose several files at once. c.txt is typed although no filter lists it,
        // and it must not become a row.
        qttest::typeAndAccept(d, dir.path(), QStringLiteral("\"A.VGM\" \"b.pcm\" \"c.txt\""));
    });
    button("openButton")->click();
    EXPECT_EQ(QStringLiteral("Open files"), seen.title);
    // Everything the playlist takes at once first, then each kind.
    EXPECT_EQ((QStringList { QStringLiteral("All playable files (*.vgm *.vgz *.pcm *.m3u8 *.m3u)"),
                  QStringLiteral("VGM files (*.vgm *.vgz)"), QStringLiteral("PCM files (*.pcm)"),
                  QStringLiteral("Playlists (*.m3u8 *.m3u)") }),
        seen.filters);
    EXPECT_TRUE(seen.nonNative);
    EXPECT_EQ((QStringList { path("A.VGM"), path("b.pcm") }), paths());
    EXPECT_EQ(QStringLiteral("a"), titleOfRow(0));
    EXPECT_EQ(QStringLiteral("b.pcm"), titleOfRow(1));
    EXPECT_EQ(QStringLiteral("0:02"), table()->model()->index(1, 3).data().toString());

    qttest::answerNextFileDialog(
        seen, [this](QFileDialog* d) { qttest::typeAndAccept(d, dir.path(), QStringLiteral("A.VGM")); });
    button("addButton")->click();
    EXPECT_EQ(QStringLiteral("Add files"), seen.title);
    // A.VGM stands in the list twice now: adding keeps a file that is already there.
    EXPECT_EQ((QStringList { path("A.VGM"), path("b.pcm"), path("A.VGM") }), paths());

    qttest::answerNextFileDialog(seen, [](QFileDialog* d) { d->reject(); });
    window->openFiles();
    // Cancelling Open files must leave the old rows, so the list may be cleared only once files
    // have been chosen.
    EXPECT_EQ(3, rows());
    EXPECT_TRUE(device()->calls.isEmpty()); // adding never starts playback
}

TEST_F(AddingFilesTest, FolderDialogsAddEveryMusicFileBelowTheFolderInNaturalOrder)
{
    addEntries(1);
    uitest::writeVgm(path("music/x.vgm"), QStringLiteral("x"));
    uitest::writeVgm(path("music/sub/y.vgm"), QStringLiteral("y"));
    // Natural order compares the numbers, so 9 comes before 10; a plain text comparison would put
    // 10 first.
    uitest::writeVgm(path("music/sub/10.vgm"), QStringLiteral("10"));
    uitest::writeVgm(path("music/sub/9.vgm"), QStringLiteral("9"));
    uitest::writeVgm(path("music/.hidden.vgm"), QStringLiteral("h"));
    uitest::writeVgm(path("music/.hidden/deep.vgm"), QStringLiteral("hd"));
    uitest::writeBytes(path("music/notes.txt"), "n");
    uitest::writeBytes(path("music/list.m3u"), "x.vgm\n");
    QDir().mkpath(path("music/folder.vgm"));
    uitest::writeBytes(path("covers/front.png"), "png");

    qttest::SeenFileDialog seen;
    qttest::answerNextFileDialog(seen, [this](QFileDialog* d) {
        d->setDirectory(path("music"));
        // accept() is protected in QFileDialog but public in QDialog. It is virtual, so the call
        // through the base still runs the file dialog's own version.
        static_cast<QDialog*>(d)->accept();
    });
    window->openFolder();
    EXPECT_EQ(QStringLiteral("Open folder"), seen.title);
    EXPECT_TRUE(seen.nonNative);
    EXPECT_TRUE(seen.dirsOnly);
    // Subfolders in their place by name; hidden entries, other files, the folder's own playlist and
    // a folder named like a VGM file give nothing, and nothing is said of them.
    EXPECT_EQ((QStringList { path("music/sub/9.vgm"), path("music/sub/10.vgm"), path("music/sub/y.vgm"),
                  path("music/x.vgm") }),
        paths());
    EXPECT_EQ(QString(), window->statusBar()->currentMessage());

    qttest::answerNextFileDialog(seen, [this](QFileDialog* d) {
        d->setDirectory(path("music/sub"));
        static_cast<QDialog*>(d)->accept();
    });
    window->addFolder();
    EXPECT_EQ(QStringLiteral("Add folder"), seen.title);
    // Four rows from the first folder and the three files in music/sub, which are added again.
    EXPECT_EQ(7, rows());
    EXPECT_EQ(path("music/sub/y.vgm"), paths().last());

    // A folder without music says so.
    qttest::answerNextFileDialog([this](QFileDialog* d) {
        d->setDirectory(path("covers"));
        static_cast<QDialog*>(d)->accept();
    });
    window->addFolder();
    EXPECT_EQ(7, rows());
    EXPECT_EQ(QStringLiteral("No playable files in %1.").arg(path("covers")),
        window->statusBar()->currentMessage());

    qttest::answerNextFileDialog(seen, [](QFileDialog* d) { d->reject(); });
    window->openFolder();
    EXPECT_EQ(7, rows());
}

TEST_F(AddingFilesTest, DropExpandsFoldersToAnyDepthInTheirPlace)
{
    uitest::writeVgm(path("first.vgm"), QStringLiteral("first"));
    uitest::writeVgm(path("music/x.vgm"), QStringLiteral("x"));
    uitest::writeVgm(path("music/sub/y.vgm"), QStringLiteral("y"));
    uitest::writeBytes(path("music/sub/deeper/z.pcm"), "zz");
    uitest::writeVgm(path("last.vgm"), QStringLiteral("last"));
    addEntries(1);

    // The last entry has no line end, and must be read all the same.
    const QByteArray list = QUrl::fromLocalFile(path("first.vgm")).toEncoded() + "\r\n"
        + QUrl::fromLocalFile(path("music")).toEncoded() + "\r\n"
        + QUrl::fromLocalFile(path("last.vgm")).toEncoded();
    drop(list);

    // The dropped items keep their order; a folder's music stands where the folder stood, each
    // folder's entries in natural order of their names.
    EXPECT_EQ((QStringList { path("first.vgm"), path("music/sub/deeper/z.pcm"), path("music/sub/y.vgm"),
                  path("music/x.vgm"), path("last.vgm") }),
        paths().mid(1));
    // Dropping files fills the list but starts no playback.
    EXPECT_TRUE(device()->calls.isEmpty());
}

TEST_F(AddingFilesTest, DroppedUrisAreDecodedAndOnlyLocalFilesKept)
{
    struct Case {
        const char* uris;
        QStringList paths;
    };
    // Escapes are decoded once: a%23b%25c becomes a#b%c, and the new percent sign is not read
    // again. A URI given twice yields one path. Blank lines, comments, other schemes and relative
    // names yield none. Both CRLF and LF end a line.
    const Case cases[] = {
        { "file:///music/My%20Song.vgm", { QStringLiteral("/music/My Song.vgm") } },
        { "file:///music/%C3%A9t%C3%A9.vgm", { QStringLiteral("/music/\u00e9t\u00e9.vgm") } },
        { "file:///music/a%23b%25c.vgm", { QStringLiteral("/music/a#b%c.vgm") } },
        { "file:///a.vgm\r\nfile:///a.vgm\r\n\r\nfile:///b.vgm",
            { QStringLiteral("/a.vgm"), QStringLiteral("/b.vgm") } },
        { "file:///a.vgm\nfile:///b.vgm\n", { QStringLiteral("/a.vgm"), QStringLiteral("/b.vgm") } },
        { "http://example.org/a.vgm\r\n# a comment\r\nrelative/a.vgm\r\nfile:///c.vgm",
            { QStringLiteral("/c.vgm") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uris);
        // The test creates none of these files; the expected paths follow from the text alone.
        EXPECT_EQ(c.paths, Player::dropPaths(QByteArray(c.uris)));
    }
}

TEST_F(AddingFilesTest, DroppedFileWithEscapedNameIsReadAndPlayed)
{
    // The # has to travel as an escape, since a bare one would begin the URL's fragment and cut
    // the name short. The letters outside ASCII and the space are escaped too.
    const QString name = path("\u00e9t\u00e9 #1.vgm");
    uitest::writeVgm(name, QStringLiteral("summer"), 3);
    drop(QUrl::fromLocalFile(name).toEncoded());
    ASSERT_EQ(1, rows());
    EXPECT_EQ(QStringLiteral("summer"), titleOfRow(0));
    EXPECT_EQ(QStringLiteral("0:03"), table()->model()->index(0, 3).data().toString());
    window->play(0);
    // Equal bytes show that playback, too, finds the file under its decoded name.
    EXPECT_EQ(uitest::readBytes(name), device()->lastVgm);
}

TEST_F(AddingFilesTest, DropExpansionStopsAtDirectoryCycles)
{
    uitest::writeVgm(path("loop/a.vgm"), QStringLiteral("a"));
    uitest::writeVgm(path("loop/inner/b.vgm"), QStringLiteral("b"));
    // back leads from inner up to loop again and closes the cycle. again.vgm is a second way into
    // inner, under a name that looks like a music file but is a folder.
    ASSERT_TRUE(QFile::link(path("loop"), path("loop/inner/back")));
    ASSERT_TRUE(QFile::link(path("loop/inner"), path("loop/again.vgm")));

    // Which name reaches inner first depends on the listing order; each file comes once.
    QStringList found;
    for (const QString& p : Player::dropPaths(QUrl::fromLocalFile(path("loop")).toEncoded()))
        found << QFileInfo(p).canonicalFilePath();
    EXPECT_EQ(setOf({ QFileInfo(path("loop/a.vgm")).canonicalFilePath(),
                  QFileInfo(path("loop/inner/b.vgm")).canonicalFilePath() }),
        setOf(found));
    // The sets above would hide a file found twice; the count does not.
    EXPECT_EQ(2, found.size());
}

TEST_F(AddingFilesTest, OwnRowsDroppedBackAreAppendedOnceEach)
{
    const QStringList files = addEntries(2);
    table()->selectAll();
    // The selection holds an index for each cell, so several for one row, yet the drag data must
    // name each file once.
    std::unique_ptr<QMimeData> dragged(
        window->findChild<PlaylistTableModel*>()->mimeData(table()->selectionModel()->selectedIndexes()));
    drop(dragged->data(QStringLiteral("text/uri-list")));
    EXPECT_EQ(files + files, paths());
}

TEST_F(AddingFilesTest, DragsWithoutUriListAreRefused)
{
    QMimeData text;
    // This sets text/plain. Text that reads like a file URI is not enough; the drag must offer
    // text/uri-list.
    text.setText(QStringLiteral("file:///a.vgm"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // Cleared first, so that an accepted event can only be the window's doing.
    enter.setAccepted(false);
    QApplication::sendEvent(window.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}
