/*
 * Checks how a later start of the player gives its file paths to the one already running. The
 * message tests work on bytes alone: a fixed header, then paths that each follow their length,
 * read whole or piece by piece. The socket tests let real SingleInstance objects meet in a
 * temporary folder, where one becomes the running instance and others hand over to it. Since
 * handOver waits for the other side, the client runs on a second thread while the test thread's
 * event loop serves the running instance.
 */
#include "SingleInstance.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <atomic>
#include <thread>

namespace {

// Four bytes, lowest first, whatever the machine's own byte order: 1 becomes 01 00 00 00.
QByteArray u32(quint32 v)
{
    char raw[4];
    qToLittleEndian(v, raw);
    return QByteArray(raw, 4);
}

// The 20 bytes before the first path: 8 of magic, then version, flags and count with 4 each. The
// defaults are valid, so a case spoils just the part it is about.
QByteArray header(quint32 count, quint32 version = Handover::Version, quint32 flags = Handover::PlayFirst)
{
    return QByteArray("MRLNOPEN") + u32(version) + u32(flags) + u32(count);
}

// The length counts UTF-8 bytes, not characters, and no terminator follows: "/ok.vgm" gives 07 00
// 00 00 and seven bytes.
QByteArray pathField(const QByteArray& utf8)
{
    return u32(quint32(utf8.size())) + utf8;
}

// Runs a later start's hand-over on a thread of its own while this thread's event loop serves
// the running instance; returns whether the hand-over was taken.
bool handOverFromAnotherThread(const QString& folder, const QStringList& paths, int timeoutMs = 5000)
{
    // -1 means still running. Atomic because the client's thread writes it while this thread polls
    // it.
    std::atomic<int> result { -1 };
    std::thread later([&] {
        // Made on the thread that uses it, as Qt's socket objects belong to the thread that
        // creates them.
        SingleInstance client(folder);
        result = client.handOver(paths, timeoutMs) ? 1 : 0;
    });
    // Waits 5 seconds longer than the client may take, so a hand-over that times out still ends
    // with its own result.
    const bool ended = QTest::qWaitFor([&] { return result != -1; }, timeoutMs + 5000);
    // Joined even if the wait gave up: the thread uses this function's locals, and destroying a
    // joinable std::thread ends the program.
    later.join();
    return ended && result == 1;
}

} // namespace

TEST(HandoverMessage, RoundTripsPaths)
{
    // The line break shows why lengths are used: a format with one path per line would split the
    // third path in two.
    const QStringList paths = { QStringLiteral("/music/a.vgm"),
        QString::fromUtf8("/m\xC3\xBAsica/\xE6\x9B\xB2 1.vgz"), QStringLiteral("/with\nline break.vgm") };
    QStringList decoded;
    bool playFirst = false;
    const QByteArray message = Handover::encode(paths);
    EXPECT_EQ(Handover::Status::Complete, Handover::decode(message, &decoded, &playFirst));
    EXPECT_EQ(paths, decoded);
    EXPECT_TRUE(playFirst);
    EXPECT_EQ(
        Handover::Status::Complete, Handover::decode(Handover::encode(paths, false), &decoded, &playFirst));
    EXPECT_FALSE(playFirst);
    // Every strict beginning is incomplete, never invalid or complete.
    for (qsizetype n = 0; n < message.size(); ++n)
        ASSERT_EQ(Handover::Status::Incomplete, Handover::decode(message.left(n), nullptr)) << n;
    // The list still holds the three paths from above, so finding it empty shows that a complete
    // message replaces the old contents.
    EXPECT_EQ(Handover::Status::Complete, Handover::decode(Handover::encode({}), &decoded));
    EXPECT_TRUE(decoded.isEmpty());
}

TEST(HandoverMessage, HostileMessages)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        Handover::Status expected;
    };
    // What can be refused early must not count as Incomplete, or a reader would go on collecting
    // bytes for nothing: a single wrong first byte, a count above MaxPaths or a length above
    // MaxPathBytes is Invalid before any path has arrived. The limit itself is allowed: "/" and
    // MaxPathBytes - 1 letters make exactly MaxPathBytes. The NUL case passes its length, 5, so
    // that the bytes after the NUL are included.
    const Case cases[] = {
        { "wrong magic", QByteArray("MRLNSHUT") + u32(1) + u32(0) + u32(0), Handover::Status::Invalid },
        { "unknown flag", header(0, Handover::Version, 2), Handover::Status::Invalid },
        { "wrong first byte", QByteArray("X"), Handover::Status::Invalid },
        { "unknown version", header(0, 2), Handover::Status::Invalid },
        { "too many paths", header(Handover::MaxPaths + 1), Handover::Status::Invalid },
        { "count far beyond the bytes", header(0xFFFFFFFFu), Handover::Status::Invalid },
        { "empty path", header(1) + pathField(""), Handover::Status::Invalid },
        { "path of the largest size",
            header(1) + pathField("/" + QByteArray(Handover::MaxPathBytes - 1, 'x')),
            Handover::Status::Complete },
        { "over-long path", header(1) + u32(Handover::MaxPathBytes + 1), Handover::Status::Invalid },
        { "length near 4 GiB", header(1) + u32(0xFFFFFFF0u) + "/a", Handover::Status::Invalid },
        { "relative path", header(1) + pathField("a.vgm"), Handover::Status::Invalid },
        { "NUL inside", header(1) + pathField(QByteArray("/a\0/b", 5)), Handover::Status::Invalid },
        { "invalid UTF-8", header(1) + pathField("/caf\xE9.vgm"), Handover::Status::Invalid },
        { "second path bad", header(2) + pathField("/ok.vgm") + pathField("rel"), Handover::Status::Invalid },
        { "announced path not there yet", header(2) + pathField("/ok.vgm"), Handover::Status::Incomplete },
        { "trailing bytes after a whole message", header(1) + pathField("/ok.vgm") + "junk",
            Handover::Status::Complete },
        { "larger than any message", QByteArray(Handover::MaxMessageBytes + 1, 'M'),
            Handover::Status::Invalid },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The output may change only on Complete. In the case with a bad second path, the good
        // first one must not leak out.
        QStringList paths = { QStringLiteral("untouched") };
        EXPECT_EQ(c.expected, Handover::decode(c.bytes, &paths));
        if (c.expected != Handover::Status::Complete) {
            EXPECT_EQ(QStringList { QStringLiteral("untouched") }, paths);
        }
    }
}

TEST(HandoverMessage, PiecesReadAsTheWhole)
{
    // Many paths, and one whose bytes straddle every cut, in pieces of several sizes.
    QStringList paths;
    // The accented letter takes two bytes in UTF-8, so pieces of one byte cut through the middle
    // of a character.
    for (int i = 0; i < 300; ++i)
        paths << QStringLiteral("/music/%1 \u00FAsica.vgm").arg(i);
    const QByteArray message = Handover::encode(paths, false);
    for (qsizetype piece : { qsizetype(1), qsizetype(3), qsizetype(4096) }) {
        SCOPED_TRACE(piece);
        Handover::Reader reader;
        Handover::Status status = Handover::Status::Incomplete;
        for (qsizetype at = 0; at < message.size(); at += piece) {
            // No piece but the last may complete the message. With 4096 the 7410 bytes go in as
            // two pieces, the second one shorter.
            ASSERT_EQ(Handover::Status::Incomplete, status) << at;
            status = reader.add(message.mid(at, piece));
        }
        EXPECT_EQ(Handover::Status::Complete, status);
        EXPECT_EQ(paths, reader.paths());
        EXPECT_FALSE(reader.playFirst());
    }
    // A bad path is refused as soon as it is in, whatever follows.
    Handover::Reader reader;
    // The first 20 bytes are the header alone, which announces one path that has not come yet.
    EXPECT_EQ(Handover::Status::Incomplete, reader.add(Handover::encode({ QStringLiteral("/a") }).left(20)));
    QByteArray rest = u32(3) + "rel";
    EXPECT_EQ(Handover::Status::Invalid, reader.add(rest));
}

// A new folder for each test keeps its socket apart from those of other tests and of a real
// player.
class SingleInstanceTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
};

TEST_F(SingleInstanceTest, SecondStartHandsItsPathsToTheFirst)
{
    SingleInstance first(folder.path());
    ASSERT_TRUE(first.becomeRunningInstance());
    SingleInstance second(folder.path());
    QString error;
    EXPECT_FALSE(second.becomeRunningInstance(&error)) << "two running instances";
    // Finding another instance running is an expected outcome, so it returns false without an
    // error text.
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();

    QSignalSpy received(&first, &SingleInstance::pathsReceived);
    const QStringList paths = { QStringLiteral("/music/one.vgm"), QStringLiteral("/music/folder") };
    EXPECT_TRUE(handOverFromAnotherThread(folder.path(), paths));
    // The signal may already have come while the helper ran the event loop; wait() sees only new
    // ones, so the count is checked as well.
    ASSERT_TRUE(received.wait(2000) || received.size() == 1);
    EXPECT_EQ(paths, received.at(0).at(0).toStringList());

    // A start with nothing to add still reaches the running one (which then shows its window).
    EXPECT_TRUE(handOverFromAnotherThread(folder.path(), {}));
    ASSERT_TRUE(received.size() == 2 || received.wait(2000));
    EXPECT_TRUE(received.at(1).at(0).toStringList().isEmpty());
}

// A file manager may pass more files than one message carries: they arrive in order, in several
// messages, and only the first message starts playback.
TEST_F(SingleInstanceTest, ManyPathsGoInSeveralMessages)
{
    SingleInstance running(folder.path());
    ASSERT_TRUE(running.becomeRunningInstance());
    QSignalSpy received(&running, &SingleInstance::pathsReceived);
    QStringList paths;
    for (int i = 0; i < int(Handover::MaxPaths) + 10; ++i)
        paths << QStringLiteral("/music/%1.vgm").arg(i);
    // Two paths around the limit. This one has MaxPathBytes + 1 bytes with its slash and must be
    // left out without failing the rest; the one at 7 has exactly MaxPathBytes. That leaves
    // MaxPaths + 11 paths, too many for one message.
    paths.insert(5, QStringLiteral("/") + QString(Handover::MaxPathBytes, QLatin1Char('x')));
    paths.insert(7, QStringLiteral("/") + QString(Handover::MaxPathBytes - 1, QLatin1Char('y'))); // just fits
    ASSERT_TRUE(handOverFromAnotherThread(folder.path(), paths, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 2; }, 5000));
    paths.removeAt(5); // longer than any path can be
    // Joining both lists checks order and completeness without fixing where the split falls.
    EXPECT_EQ(paths, received.at(0).at(0).toStringList() + received.at(1).at(0).toStringList());
    EXPECT_TRUE(received.at(0).at(1).toBool());
    EXPECT_FALSE(received.at(1).at(1).toBool());
}

TEST_F(SingleInstanceTest, NoRunningInstanceMeansTheHandOverFails)
{
    SingleInstance alone(folder.path());
    EXPECT_FALSE(alone.handOver({ QStringLiteral("/a.vgm") }, 300));
}

TEST_F(SingleInstanceTest, SocketLeftByADeadPlayerIsTakenOver)
{
    {
        // A socket file that no one serves, as a killed player leaves it.
        QLocalServer stale;
        stale.setSocketOptions(QLocalServer::UserAccessOption);
        ASSERT_TRUE(stale.listen(folder.filePath(QStringLiteral("marlinet.socket"))));
    }
    QFile leftover(folder.filePath(QStringLiteral("marlinet.socket")));
    SingleInstance next(folder.path());
    ASSERT_TRUE(next.becomeRunningInstance());
    QSignalSpy received(&next, &SingleInstance::pathsReceived);
    EXPECT_TRUE(handOverFromAnotherThread(folder.path(), { QStringLiteral("/x.vgm") }));
    EXPECT_TRUE(received.size() == 1 || received.wait(2000));
}

// Garbage, silence and floods on the socket are dropped without a word reaching the window, and
// the running instance still serves the next honest start.
TEST_F(SingleInstanceTest, HostileClientsAreDropped)
{
    SingleInstance running(folder.path());
    // Short, so that silent clients are cut well within the 3 seconds allowed for each below.
    running.setReceiveTimeout(300);
    ASSERT_TRUE(running.becomeRunningInstance());
    QSignalSpy received(&running, &SingleInstance::pathsReceived);

    // Each field adds 16004 bytes, so the loop stops just past the largest message allowed.
    QByteArray flood = header(1000);
    while (flood.size() <= Handover::MaxMessageBytes)
        flood += pathField(QByteArray(16000, '/'));
    const QByteArray hostile[] = {
        QByteArray("GET / HTTP/1.0\r\n\r\n"), header(1) + pathField("relative.vgm"),
        header(3) + pathField("/a.vgm"), // then silence: cut at the time-out
        QByteArray(), // connects and says nothing
        flood, // well-formed paths beyond any message's size
    };
    for (const QByteArray& bytes : hostile) {
        QLocalSocket socket;
        socket.connectToServer(running.socketPath());
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(bytes);
        socket.flush();
        // No second thread is needed: the client has written all it has to say, and this wait runs
        // the event loop that serves both ends.
        EXPECT_TRUE(QTest::qWaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 3000))
            << "connection kept";
        EXPECT_EQ(0, socket.bytesAvailable()) << "a hostile message was answered";
    }
    // Gives a late signal time to arrive, so that the zero below is not merely a check made too
    // soon.
    QTest::qWait(50);
    EXPECT_EQ(0, received.size());

    EXPECT_TRUE(handOverFromAnotherThread(folder.path(), { QStringLiteral("/after.vgm") }));
    ASSERT_TRUE(received.size() == 1 || received.wait(2000));
    EXPECT_EQ(QStringList { QStringLiteral("/after.vgm") }, received.at(0).at(0).toStringList());
}
