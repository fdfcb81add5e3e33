// The music folder as MPD clients reach it (every path they give stays inside it, whatever links
// the folder holds), and the TCP server's limits: a line too long, a client that sends nothing, too
// many clients, and the password, each met by real sockets on the loopback.
#include "FakeKorvel.h"
#include "Marlinet.h"
#include "MpdServer.h"
#include "MusicLibrary.h"
#include "PlaybackCore.h"
#include "ServerPassword.h"
#include "TestSettings.h"
#include "VgmBuilder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A minimal VGM file: one sound chip write, then a wait of 44100 samples, which is one second at
// the format's 44100 Hz. It carries no tag, so a title can only come from the file name. The
// extension in the path has no effect on what is written.
void writeTrack(const QString& path)
{
    vgmtest::VgmBuilder b;
    b.sn76489(3579545).psg(0x9F).wait(44100).end();
    b.save(QFile::encodeName(path).toStdString());
}

// A music folder with what real ones hold: subfolders, hidden files, other files, a name with a
// line break, links out of the folder, a link back into it.
class MusicFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running on a half-built tree.
        ASSERT_TRUE(dir.isValid());
        music = dir.filePath(QStringLiteral("Music"));
        // A sibling of the music folder, so that "../outside" would really reach it if a path were
        // joined without a check.
        const QString outside = dir.filePath(QStringLiteral("outside"));
        // mkpath creates missing parents too, so the music folder itself comes into being with its
        // first subfolder.
        for (const QString& sub : { music + "/Sub 10", music + "/Sub 9", outside })
            ASSERT_TRUE(QDir().mkpath(sub));
        for (const QString& file :
            { music + "/b.vgm", music + "/A.vgz", music + "/Sub 9/x.vgm", music + "/Sub 10/y.pcm",
                music + "/.hidden.vgm", music + "/bad\nname.vgm", outside + "/secret.vgm" })
            writeTrack(file);
        // Opening for writing is enough to create the empty file; the temporary QFile closes it at
        // the end of the statement.
        QFile(music + "/notes.txt").open(QIODevice::WriteOnly);
        // Three links for three cases: a folder outside, a single file outside, and a cycle, since
        // "Sub 9/loop" leads back to the folder that holds "Sub 9".
        ASSERT_TRUE(QFile::link(outside, music + "/out"));
        ASSERT_TRUE(QFile::link(outside + "/secret.vgm", music + "/secret.vgm"));
        ASSERT_TRUE(QFile::link(music, music + "/Sub 9/loop"));
    }

    // Removes the whole tree when the fixture is destroyed, so each test builds its own.
    QTemporaryDir dir;
    QString music;
};

} // namespace

TEST_F(MusicFolder, EveryPathAClientGivesStaysInsideTheFolder)
{
    // The playlists folder is given beside the music folder and is not created here.
    const MusicLibrary library(music, dir.filePath(QStringLiteral("playlists")));
    struct Case {
        const char* uri;
        // The number compared with the error code of the result; 4 is MPD's permission error and
        // 50 its "no such file or folder".
        int ack; // 0: taken
    };
    // Refusal goes by the form of the path as well as by its target: "Sub 9/../b.vgm" would end
    // inside the folder and is still refused. "Sub 9/loop/b.vgm" passes through a link and is
    // taken, because the link ends inside. A link that leads out gives 4, not the 50 of a missing
    // file.
    const Case cases[] = {
        { "", 0 },
        { "/", 0 },
        { "b.vgm", 0 },
        { "Sub 9", 0 },
        { "Sub 9/", 0 },
        { "Sub 9/loop/b.vgm", 0 },
        { "../outside/secret.vgm", 4 },
        { "Sub 9/../../outside", 4 },
        { "Sub 9/../b.vgm", 4 },
        { "./b.vgm", 4 },
        { "Sub 9//x.vgm", 4 },
        { "/etc/passwd", 4 },
        { "file:///etc/passwd", 4 },
        { "out/secret.vgm", 4 },
        { "out", 4 },
        { "secret.vgm", 4 },
        { "missing.vgm", 50 },
        { "..", 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        QString path;
        bool folder = false;
        // The result is empty on success and holds the error otherwise, so a true result means a
        // refusal.
        const Mpd::Result result = library.resolve(QString::fromUtf8(c.uri), &path, &folder);
        EXPECT_EQ(c.ack, result ? int(result->code) : 0)
            << (result ? result->message.toStdString() : path.toStdString());
        if (!result) {
            // Compared in canonical form, with links resolved, because the temporary folder may
            // itself lie behind a link and the plain path would then not match.
            EXPECT_TRUE(path.startsWith(QFileInfo(music).canonicalFilePath())) << path.toStdString();
        }
    }
}

// Natural order puts "Sub 9" before "Sub 10", and "A.vgz" before "b.vgm" whatever the case. The
// hidden file, the text file, the name with a line break and both links out of the folder must be
// missing from the lists.
TEST_F(MusicFolder, ListingsShowMusicFoldersAndPlaylistsOnceEachInNaturalOrder)
{
    MusicLibrary library(music, dir.filePath(QStringLiteral("playlists")));
    QFile(music + "/mix.m3u").open(QIODevice::WriteOnly);
    QStringList seen;
    // With these flags the listing descends into subfolders: each folder is reported first,
    // directly followed by what it holds.
    ASSERT_FALSE(library.list(QString(), true, false, [&](const Mpd::Entry& e) {
        seen << (e.kind == Mpd::Entry::Kind::Directory     ? "d "
                        : e.kind == Mpd::Entry::Kind::File ? "f "
                                                           : "p ")
                + e.path;
    }));
    // The link back into the folder is listed as a folder, but not entered again.
    EXPECT_EQ((QStringList { "d Sub 9", "d Sub 9/loop", "f Sub 9/x.vgm", "d Sub 10", "f Sub 10/y.pcm",
                  "f A.vgz", "f b.vgm", "p mix.m3u" }),
        seen);
    // This list puts a folder's own files before those of its subfolders, the reverse of the
    // listing above. The cycle through "Sub 9/loop" must not bring any file in twice.
    EXPECT_EQ((QStringList { "A.vgz", "b.vgm", "Sub 9/x.vgm", "Sub 10/y.pcm" }), [&] {
        QStringList relative;
        for (const QString& file : library.musicFilesBelow(music))
            relative << library.clientPath(file);
        return relative;
    }());
    Mpd::Entry file;
    // The flags are swapped here: a single file is asked for, together with its song data.
    ASSERT_FALSE(library.list(QStringLiteral("b.vgm"), false, true, [&](const Mpd::Entry& e) { file = e; }));
    EXPECT_EQ(QStringLiteral("b.vgm"), file.song.file);
    EXPECT_EQ(QStringLiteral("b"), file.song.title) << "an untagged file is named after itself";
    // 44100 samples at 44100 per second make 1000 ms.
    EXPECT_EQ(1000, file.song.durationMs);
    // The file exists, but it is not music, so naming it is an error rather than an empty listing.
    EXPECT_TRUE(library.list(QStringLiteral("notes.txt"), false, true, [](const Mpd::Entry&) {}));
}

TEST_F(MusicFolder, StoredPlaylistsArePlainNamesInTheirFolder)
{
    const MusicLibrary library(music, dir.filePath(QStringLiteral("playlists")));
    QString path;
    // Rejected as names before any file is looked for: empty, with a path separator, hidden, or
    // broken over two lines.
    for (const char* name : { "", "../x", "a/b", ".hidden", "two\nlines" }) {
        SCOPED_TRACE(name);
        const Mpd::Result result = library.playlistPath(QString::fromUtf8(name), false, &path);
        ASSERT_TRUE(result);
        EXPECT_EQ(Mpd::Ack::Arg, result->code);
    }
    // With false the playlist need not exist yet, as when one is about to be saved; the path comes
    // back with ".m3u" added.
    ASSERT_FALSE(library.playlistPath(QStringLiteral("mine"), false, &path));
    EXPECT_EQ(dir.filePath(QStringLiteral("playlists/mine.m3u")), path);
    // The same name with true must already have a file, and none was written.
    EXPECT_EQ(Mpd::Ack::NoExist, library.playlistPath(QStringLiteral("mine"), true, &path)->code);
}

namespace {

// A client on a real socket: reads whole lines as they come.
class Client {
public:
    bool connect(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(5000);
    }
    // The wait runs the event loop, which the server in this same process needs in order to
    // answer. It also ends when the connection closes, so a last line still in the buffer can be
    // read. A timeout gives an empty array.
    QByteArray line(int timeoutMs = 5000)
    {
        if (!QTest::qWaitFor(
                [&] { return socket.canReadLine() || socket.state() != QAbstractSocket::ConnectedState; },
                timeoutMs))
            return {};
        return socket.readLine();
    }
    void send(const QByteArray& bytes)
    {
        socket.write(bytes);
        // Hands the bytes to the system at once instead of at the next turn of the event loop.
        socket.flush();
    }
    bool closedWithin(int ms)
    {
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, ms);
    }

    QTcpSocket socket;
};

class ServerLimits : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starts from empty settings, so that nothing an earlier test stored changes the outcome.
        qttest::clearSettings();
        core = std::make_unique<PlaybackCore>(testApplication()->korvelProvider());
        config.addresses = QStringList { QStringLiteral("127.0.0.1") };
        // Port 0 lets the system pick a free one; start() reads back which it was.
        config.port = 0;
        config.musicFolder = dir.path();
        config.playlistsFolder = dir.filePath(QStringLiteral("playlists"));
    }
    // Builds the server from the configuration as it stands at the call, so a test changes config
    // first. The limits are set before listening and so hold from the first client on.
    void start(const MpdServer::Limits& limits = {})
    {
        server = std::make_unique<MpdServer>(core.get(), config);
        server->setLimits(limits);
        QStringList problems;
        ASSERT_TRUE(server->listen(&problems)) << problems.join(QStringLiteral("; ")).toStdString();
        port = quint16(server->endpoints().value(0).section(QLatin1Char(':'), -1).toUInt());
    }

    QTemporaryDir dir;
    std::unique_ptr<PlaybackCore> core;
    MpdServer::Config config;
    // Declared after core, so it is destroyed first: it was given a plain pointer to core.
    std::unique_ptr<MpdServer> server;
    quint16 port = 0;
};

} // namespace

TEST_F(ServerLimits, LongLinesQuietClientsAndTooManyClientsAreCutOffWithTheReason)
{
    MpdServer::Limits limits;
    limits.maxLineBytes = 64;
    limits.idleTimeoutMs = 400;
    limits.maxClients = 2;
    // A failed ASSERT inside start() only leaves start(); this macro ends the test as well.
    ASSERT_NO_FATAL_FAILURE(start(limits));

    Client talker, waiter;
    ASSERT_TRUE(talker.connect(port));
    EXPECT_EQ(QByteArray("OK MPD 0.23.0\n"), talker.line());
    ASSERT_TRUE(waiter.connect(port));
    EXPECT_EQ(QByteArray("OK MPD 0.23.0\n"), waiter.line());
    // Gets no reply until something changes, which leaves this client quiet for the rest of the
    // test.
    waiter.send("idle\n");

    Client third;
    ASSERT_TRUE(third.connect(port));
    EXPECT_EQ(QByteArray("OK MPD 0.23.0\n"), third.line());
    // The client over the limit is greeted first and then told why it is dropped. Code 52 is MPD's
    // system error.
    EXPECT_EQ(QByteArray("ACK [52@0] {} too many clients (2 at most)\n"), third.line());
    EXPECT_TRUE(third.closedWithin(2000));

    // Talking keeps a client; silence past the limit ends it, but not one waiting in idle.
    for (int i = 0; i < 4; ++i) {
        // Four pauses of 200 ms add up to 800 ms, twice the limit, while each one stays below 400
        // ms. The talker survives only if every line restarts its time.
        QTest::qWait(200);
        talker.send("ping\n");
        EXPECT_EQ(QByteArray("OK\n"), talker.line());
    }
    EXPECT_TRUE(talker.line(1500).startsWith("ACK [52@0] {} nothing was sent for 0.4 s"));
    EXPECT_TRUE(talker.closedWithin(2000));
    EXPECT_EQ(QAbstractSocket::ConnectedState, waiter.socket.state()) << "waiting in idle is not silence";

    // There is room again for this client: the third and the talker are gone, and only the waiter
    // is left.
    Client flooder;
    ASSERT_TRUE(flooder.connect(port));
    flooder.line();
    // 200 bytes without a line end: the limit has to act on what has been received, not on a
    // finished line.
    flooder.send(QByteArray(200, 'a'));
    EXPECT_EQ(QByteArray("ACK [2@0] {} line too long (64 bytes at most)\n"), flooder.line());
    EXPECT_TRUE(flooder.closedWithin(2000));

    // The one waiting hears of a change, and the server took no harm.
    core->setConsume(true);
    // Setting consume belongs to MPD's "options" group; the report and the OK together end the
    // idle command.
    EXPECT_EQ(QByteArray("changed: options\n"), waiter.line());
    EXPECT_EQ(QByteArray("OK\n"), waiter.line());
}

TEST_F(ServerLimits, OtherAddressesThanTheLoopbackOnlyWithAPassword)
{
    // Each address gets a problem of its own, in the order given, and since none can be used
    // listen() fails.
    config.addresses
        = QStringList { QStringLiteral("192.0.2.1"), QStringLiteral("any"), QStringLiteral("nonsense") };
    MpdServer open(core.get(), config);
    QStringList problems;
    EXPECT_FALSE(open.listen(&problems));
    ASSERT_EQ(3, problems.size()) << problems.join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(problems[0].contains(QStringLiteral("need a password")));
    EXPECT_TRUE(problems[1].contains(QStringLiteral("need a password")));
    EXPECT_TRUE(problems[2].contains(QStringLiteral("not an IP address")));

    // A password written by hand is no derived key: nothing listens, not even the loopback.
    config.addresses = QStringList { QStringLiteral("127.0.0.1") };
    config.password = QStringLiteral("plain");
    MpdServer handWritten(core.get(), config);
    // Emptied so that the first entry below belongs to this server and not to the one before.
    problems.clear();
    EXPECT_FALSE(handWritten.listen(&problems));
    EXPECT_TRUE(problems.value(0).contains(QStringLiteral("--server-password")));

    config.password = ServerPassword::derive(QStringLiteral("s3cret"));
    ASSERT_NO_FATAL_FAILURE(start());
    Client client;
    ASSERT_TRUE(client.connect(port));
    client.line();
    // Four commands in one write, answered in order: status is refused with code 4, the wrong
    // password with code 3, the right one is taken, and status then answers. A wrong password does
    // not close the connection.
    client.send("status\npassword nope\npassword s3cret\nstatus\n");
    EXPECT_TRUE(client.line().startsWith("ACK [4@0] {status}"));
    EXPECT_EQ(QByteArray("ACK [3@0] {password} incorrect password\n"), client.line());
    EXPECT_EQ(QByteArray("OK\n"), client.line());
    EXPECT_TRUE(client.line().startsWith("volume: "));
}

TEST(ServerPassword, OnlyTheDerivedKeyIsKeptAndOnlyThePasswordMatchesIt)
{
    const QString stored = ServerPassword::derive(QStringLiteral("s3cret"));
    EXPECT_FALSE(stored.contains(QStringLiteral("s3cret")));
    EXPECT_NE(stored, ServerPassword::derive(QStringLiteral("s3cret"))) << "a salt of its own each time";
    EXPECT_TRUE(ServerPassword::matches(stored, QStringLiteral("s3cret")));
    // Near misses: empty, one letter short, a space too many, another case. Nothing is trimmed or
    // folded before comparing.
    for (const char* wrong : { "", "s3cre", "s3cret ", "S3cret" })
        EXPECT_FALSE(ServerPassword::matches(stored, QString::fromUtf8(wrong))) << wrong;
    // Not accepted as keys: a bare word, a count of 0, a count of 99999999, a field that is not
    // base64, and another scheme name. matches() has to answer false for them too, even where the
    // text equals the password.
    for (const char* damaged : { "s3cret", "pbkdf2-sha256$0$AAAA$AAAA", "pbkdf2-sha256$99999999$AAAA$AAAA",
             "pbkdf2-sha256$10$!!$AAAA", "md5$1$AAAA$AAAA" }) {
        EXPECT_FALSE(ServerPassword::isDerivedKey(QString::fromUtf8(damaged))) << damaged;
        EXPECT_FALSE(ServerPassword::matches(QString::fromUtf8(damaged), QStringLiteral("s3cret")))
            << damaged;
    }
    EXPECT_EQ(QString(), ServerPassword::derive(QString()));
}
