/*
 * Exercises the M3U playlist code in two ways: M3u::parse on bytes held in memory against a base
 * folder, and writeFile and readFile on real files in a temporary folder. Both compare whole path
 * lists through paths(), so the order and number of entries count as well. The two levels treat
 * unusable lines differently: parse keeps an entry with an empty path for a line that names no
 * file, while readFile leaves out what it cannot find and adds to its missing count.
 */
#include "M3u.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

QStringList paths(const QList<M3u::Entry>& entries)
{
    QStringList out;
    for (const M3u::Entry& e : entries)
        out.append(e.path);
    return out;
}

// Makes the parent folders first, because opening a file for writing does not create them. A
// failed mkpath is not checked itself; it shows as a failed open. The file closes when the
// function returns, so callers can read it at once.
bool touch(const QString& path, const QByteArray& content = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

TEST(M3uParse, ReadsExtendedFormWithBomCrLfAndRelativePaths)
{
    // Mixes the three line ends in one text: CR LF, a lone CR after sub/02.vgz and LF. The blank
    // line must give no entry, which leaves four.
    const QByteArray text = "\xEF\xBB\xBF#EXTM3U\r\n"
                            "#EXTINF:185,Masato - Green Hill\r\n"
                            "01 Green Hill.vgm\r\n"
                            "\r\n"
                            "sub/02.vgz\r"
                            "/abs/03.vgm\n"
                            "#EXTINF:-1 tvg-id=\"x\",Streamed\n"
                            "file:///music/%C3%A9t%C3%A9.vgm\n";
    const QList<M3u::Entry> entries = M3u::parse(text, QStringLiteral("/lists"));
    ASSERT_EQ(4, entries.size());
    // A relative line is joined to /lists with its blanks kept, an absolute one is taken as it
    // stands, and the file URL is percent-decoded: %C3%A9 is the UTF-8 form of one accented
    // letter.
    EXPECT_EQ(QStringList({ "/lists/01 Green Hill.vgm", "/lists/sub/02.vgz", "/abs/03.vgm",
                  QString::fromUtf8("/music/\xC3\xA9t\xC3\xA9.vgm") }),
        paths(entries));
    EXPECT_EQ(185, entries[0].seconds);
    EXPECT_EQ(QStringLiteral("Masato - Green Hill"), entries[0].title);
    EXPECT_EQ(-1, entries[1].seconds) << "an #EXTINF applies to the next entry only";
    EXPECT_TRUE(entries[1].title.isEmpty());
    // This -1 is the number in the tag itself, while that of entries[1] stands for having no tag.
    // The attribute before the comma must not leak into the title.
    EXPECT_EQ(-1, entries[3].seconds);
    EXPECT_EQ(QStringLiteral("Streamed"), entries[3].title);
}

// Whatever a playlist holds, parsing ends, names nothing outside what its lines say, and never
// turns a comment or a tag line into an entry.
TEST(M3uParse, HostileAndOddInputs)
{
    struct Case {
        const char* name;
        QByteArray text;
        QStringList expected; // empty string: an entry that names no file
    };
    // 5004 characters. The line still yields an entry, but one with an empty path.
    const QByteArray longLine = QByteArray(5000, 'a') + ".vgm";
    // The ".vgm" fills the last four places, so the line has exactly MaxLineLength characters. The
    // case below puts a blank on either side, which must not count towards the limit, and then a
    // "b" in front, which must.
    const QByteArray longest = QByteArray(M3u::MaxLineLength - 4, 'a') + ".vgm";
    // The NUL case gives its length, 18, because a QByteArray made from a plain literal would stop
    // at the NUL and the rest of the line would never reach the parser. Lines that name no usable
    // file expect an empty string, not a shorter list.
    const Case cases[] = {
        { "empty", "", {} },
        { "only a BOM", "\xEF\xBB\xBF", {} },
        { "only line ends", "\r\n\r\n\n\r", {} },
        { "header only", "#EXTM3U", {} },
        { "no final line end", "a.vgm", { "/b/a.vgm" } },
        { "tags file lines are comments", "# @TITLE Sonic\n# %TITLE Green Hill\n#\n# 1.vgm\n1.vgm\n",
            { "/b/1.vgm" } },
        { "extinf without comma or number", "#EXTINF:\n#EXTINF:abc\n#EXTINF\nx.vgm\n", { "/b/x.vgm" } },
        { "huge extinf length", "#EXTINF:99999999999999999999999,T\nx.vgm\n", { "/b/x.vgm" } },
        { "dot segments stay relative to the folder", "../up.vgm\n./here.vgm\n",
            { "/up.vgm", "/b/here.vgm" } },
        { "NUL inside a line", QByteArray("a.vgm\0/etc/passwd\n", 18), { "" } },
        { "over-long line", longLine + "\n", { "" } },
        { "a line of the longest length, and one character more", " " + longest + " \nb" + longest + "\n",
            { "/b/" + QString::fromLatin1(longest), "" } },
        { "other URL schemes", "http://example.com/a.vgm\nsmb://host/a.vgm\n", { "", "" } },
        { "file URL with a host", "file://otherhost/a.vgm\n", { "" } },
        { "file URL on localhost", "file://localhost/m/a.vgm\nfile://LOCALHOST/m/b.vgm\n",
            { "/m/a.vgm", "/m/b.vgm" } },
        { "only scheme:// makes a URL; a colon is a file name's", "file:a.vgm\nfile://\n",
            { "/b/file:a.vgm", "" } },
        { "invalid UTF-8 is read as Latin-1", "caf\xE9.vgm\n", { QString::fromUtf8("/b/caf\xC3\xA9.vgm") } },
        { "blanks around a line", "  \t a.vgm \t\n", { "/b/a.vgm" } },
        { "lone CR line ends", "a.vgm\rb.vgm\r", { "/b/a.vgm", "/b/b.vgm" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<M3u::Entry> entries = M3u::parse(c.text, QStringLiteral("/b"));
        EXPECT_EQ(c.expected, paths(entries));
    }
}

TEST(M3uParse, ManyLinesOfGarbageStayBounded)
{
    QByteArray text;
    // Every third line, from the first, is garbage bytes and the others are malformed tags. A line
    // can give one entry at most, so 20000 lines bound the result; the exact number is left open.
    for (int i = 0; i < 20000; ++i)
        text.append(i % 3 ? "#EXTINF:,,,,\n" : "\x01\x02\xFF\xFE\n");
    const QList<M3u::Entry> entries = M3u::parse(text, QStringLiteral("/b"));
    EXPECT_LE(entries.size(), 20000);
}

// Each test gets a fixture of its own and so an empty folder, removed with its contents
// afterwards. at() only builds a path inside it and creates nothing.
class M3uFiles : public ::testing::Test {
protected:
    QString at(const QString& relative) const { return dir.filePath(relative); }
    QTemporaryDir dir;
};

// Written and read back: paths inside the playlist's folder are relative (so the folder can move),
// others absolute, and names no plain line could carry come back intact.
TEST_F(M3uFiles, RoundTripKeepsRelativeAbsoluteAndNonAsciiPaths)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(dir.isValid() && elsewhere.isValid());
    // The order matters: the checks below pick entries by index, such as 3 for the file outside
    // the playlist's folder. The last two names could not travel as plain lines, since parsing
    // strips blanks at the ends and splits at a line break.
    const QStringList files = {
        at(QStringLiteral("pack/01 Start.vgm")),
        at(QStringLiteral("pack/sub/02.vgz")),
        at(QString::fromUtf8("pack/\xE3\x82\xB0\xE3\x83\xAA\xE3\x83\xBC\xE3\x83\xB3.vgm")), // katakana
        elsewhere.filePath(QStringLiteral("far away.vgm")),
        at(QStringLiteral("pack/#hash.vgm")),
        at(QStringLiteral("pack/ padded .vgm")),
        at(QStringLiteral("pack/line\nbreak.vgm")),
    };
    QList<M3u::Entry> entries;
    for (int i = 0; i < files.size(); ++i) {
        // The files must exist, since readFile skips entries whose file is missing.
        ASSERT_TRUE(touch(files[i])) << files[i].toStdString();
        entries.append({ files[i], QStringLiteral("Title %1").arg(i), 60 + i });
    }
    for (const char* name : { "pack/list.m3u8", "pack/list.m3u" }) {
        SCOPED_TRACE(name);
        const QString list = at(QString::fromLatin1(name));
        QString error;
        ASSERT_TRUE(M3u::writeFile(list, entries, &error)) << error.toStdString();

        QFile file(list);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        EXPECT_TRUE(text.startsWith("#EXTM3U\n#EXTINF:60,Title 0\n01 Start.vgm\n")) << text.toStdString();
        EXPECT_TRUE(text.contains("\nsub/02.vgz\n"));
        EXPECT_TRUE(text.contains("\n" + elsewhere.filePath(QStringLiteral("far away.vgm")).toUtf8() + "\n"));
        // Without the "./" the line would begin with "#" and be read back as a comment.
        EXPECT_TRUE(text.contains("\n./#hash.vgm\n"));

        const M3u::ReadResult read = M3u::readFile(list);
        EXPECT_TRUE(read.error.isEmpty());
        EXPECT_EQ(0, read.missing);
        EXPECT_EQ(files, paths(read.entries));
        ASSERT_EQ(files.size(), read.entries.size());
        // Entry i was given 60 + i seconds, so 63 shows that lengths stay with their own paths.
        EXPECT_EQ(63, read.entries[3].seconds);
        EXPECT_EQ(QStringLiteral("Title 3"), read.entries[3].title);
    }

    // The folder moves with its playlist; the relative entries follow it (the two names that
    // travel as URLs are absolute and stay behind).
    ASSERT_TRUE(QDir().rename(at(QStringLiteral("pack")), at(QStringLiteral("moved"))));
    const M3u::ReadResult moved = M3u::readFile(at(QStringLiteral("moved/list.m3u8")));
    // Of the seven files, the padded name and the one with a line break still point into the old
    // folder. The five left keep their order, which puts #hash.vgm at index 4.
    EXPECT_EQ(2, moved.missing);
    ASSERT_EQ(files.size() - 2, moved.entries.size());
    EXPECT_EQ(at(QStringLiteral("moved/sub/02.vgz")), moved.entries[1].path);
    EXPECT_EQ(at(QStringLiteral("moved/#hash.vgm")), moved.entries[4].path);
}

TEST_F(M3uFiles, MissingFilesAreSkippedAndCounted)
{
    ASSERT_TRUE(touch(at(QStringLiteral("here.vgm"))));
    // A folder with a fitting name exists but is no file, so it has to count as missing.
    ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("a folder.vgm"))));
    ASSERT_TRUE(touch(at(QStringLiteral("win/track.vgm"))));
    ASSERT_TRUE(touch(at(QStringLiteral("list.m3u")),
        "#EXTM3U\nhere.vgm\ngone.vgm\n/nowhere/else.vgm\nhttp://x/y.vgm\na folder.vgm\nwin\\track.vgm\n"));
    const M3u::ReadResult read = M3u::readFile(at(QStringLiteral("list.m3u")));
    EXPECT_EQ(QStringList({ at(QStringLiteral("here.vgm")), at(QStringLiteral("win/track.vgm")) }),
        paths(read.entries));
    // gone.vgm, /nowhere/else.vgm, the http URL and the folder. The line with a backslash is found
    // as win/track.vgm and does not count.
    EXPECT_EQ(4, read.missing);
}

TEST_F(M3uFiles, UnreadableOrOversizedPlaylistsReportAnError)
{
    EXPECT_FALSE(M3u::readFile(at(QStringLiteral("absent.m3u"))).error.isEmpty());
    ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("folder.m3u"))));
    EXPECT_FALSE(M3u::readFile(at(QStringLiteral("folder.m3u"))).error.isEmpty());
    // A FIFO would block a reader until someone writes to it.
    ASSERT_EQ(0, mkfifo(QFile::encodeName(at(QStringLiteral("fifo.m3u8"))).constData(), 0600));
    // If readFile came to wait on the FIFO, this test would hang, not fail.
    EXPECT_FALSE(M3u::readFile(at(QStringLiteral("fifo.m3u8"))).error.isEmpty());
    const QString big = at(QStringLiteral("big.m3u"));
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Growing the file by resize passes the limit by one byte without writing any content. The
        // enclosing block closes the file before it is read.
        ASSERT_TRUE(file.resize(M3u::MaxFileSize + 1));
    }
    const M3u::ReadResult read = M3u::readFile(big);
    EXPECT_FALSE(read.error.isEmpty());
    EXPECT_TRUE(read.entries.isEmpty());
    QString error;
    // Writing does not create missing folders; it fails and fills in the error, even for an empty
    // list.
    EXPECT_FALSE(M3u::writeFile(at(QStringLiteral("no/such/folder/x.m3u")), {}, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(M3uPaths, PlaylistExtensions)
{
    // The extension is matched in either case, and it must be one: a file named just "m3u" is no
    // playlist.
    EXPECT_TRUE(M3u::isPlaylistPath(QStringLiteral("/a/b.m3u")));
    EXPECT_TRUE(M3u::isPlaylistPath(QStringLiteral("/a/b.M3U8")));
    EXPECT_FALSE(M3u::isPlaylistPath(QStringLiteral("/a/b.vgm")));
    EXPECT_FALSE(M3u::isPlaylistPath(QStringLiteral("/a/m3u")));
}
