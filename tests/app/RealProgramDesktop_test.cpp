// The real `marlinet` as the desktop meets it: on a virtual X display with a private session bus,
// started with files on its command line, handed more by a second start, closed and started
// again. What it shows is read through its media-player interface on that bus.
#include "ChildProcess.h"
#include "Emulation.h"
#include "RememberedPlaylist.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The tests tell that the program is up or gone by whether this name is registered on the private
// bus; onTheBus() polls for it.
const QString Service = QStringLiteral("org.mpris.MediaPlayer2.marlinet");
const QString Path = QStringLiteral("/org/mpris/MediaPlayer2");
const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// A helper program, always ended (first asked politely) when the test is done with it.
struct Child {
    testsupport::ChildProcess process;
};

// Turns the event loop until a whole line has arrived. On a timeout it returns an empty string,
// which the callers assert against. The line end is trimmed because the text goes straight into a
// display name or a bus address.
QString firstLine(testsupport::ChildProcess& process, int timeoutMs)
{
    if (!QTest::qWaitFor([&] { return process.canReadLine(); }, timeoutMs))
        return QString();
    return QString::fromUtf8(process.readLine()).trimmed();
}

} // namespace

// Fixture with its own display, bus and home folder for each test, so a test meets neither the
// user's running desktop nor what an earlier test left behind. The program itself is started by
// the tests, because how and how often it starts is what they check.
class RealProgramDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        // A skip here leaves SetUp at once and the test body does not run, but TearDown still
        // does, so it has to cope with a client that was never made.
        if (xvfb.isEmpty() || daemon.isEmpty())
            GTEST_SKIP() << "Xvfb or dbus-daemon is not installed (Debian packages xvfb and dbus-daemon)";
        ASSERT_TRUE(home.isValid());

        display.process.setErrorFile(home.filePath(QStringLiteral("xvfb.log")));
        // With -displayfd the server picks a free display number itself and writes it to standard
        // output once it accepts clients. Reading that line therefore gives the number and also
        // waits for the server to be ready.
        ASSERT_TRUE(
            display.process.start(QStringList { xvfb, QStringLiteral("-displayfd"), QStringLiteral("1"),
                QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-noreset") }));
        const QString number = firstLine(display.process, 30000);
        ASSERT_FALSE(number.isEmpty()) << "Xvfb did not start";

        // With --nofork the daemon stays our direct child, so ending that child ends the bus. The
        // address is printed on standard output, where firstLine() picks it up.
        ASSERT_TRUE(
            bus.process.start(QStringList { daemon, QStringLiteral("--session"), QStringLiteral("--nofork"),
                QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1") }));
        address = firstLine(bus.process, 10000);
        ASSERT_FALSE(address.isEmpty()) << "the bus daemon did not start";
        // A connection of our own under the name "desktop". QDBusConnection::sessionBus() would
        // lead to the bus of whoever runs the tests, where the program under test is not to be
        // found.
        client = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("desktop")));
        ASSERT_TRUE(client->isConnected());

        QDir().mkpath(home.filePath(QStringLiteral("runtime")));
        // The runtime folder must belong to its user alone (mode 0700); Qt complains about one
        // with wider permissions.
        QFile::setPermissions(
            home.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // One PCM on a card that does not exist: the emulated device starts, reports that it has no
        // sound card and keeps running.
        const QString alsa = home.filePath(QStringLiteral("no-cards.conf"));
        QFile config(alsa);
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("pcm.gone { type hw card 31 }\n");
        config.close();

        // Start from the real environment, so that search paths stay usable, and then replace what
        // would tie the program to the user's desktop: the Wayland display, the session manager,
        // the settings and data folders and the bus.
        environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("SESSION_MANAGER"));
        // The server reports the bare number, for example 99, and clients expect it as ":99".
        environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + number);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        // The same bus as the client's, and the same for each start, so a second start can find
        // the first one and property() can ask it.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        environment.insert(QStringLiteral("ALSA_CONFIG_PATH"), alsa);
        // Keeps the JACK library from launching a sound server when the program looks for one.
        environment.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
    }
    void TearDown() override
    {
        // The log lies in the temporary folder, which is removed with the fixture after TearDown,
        // so it has to be printed here.
        if (HasFailure())
            std::printf("--- the program's output:\n%s\n", log().constData());
        // Let go of our own reference first, then of the one Qt keeps under the name. If the name
        // stayed registered, connectToBus() in the next test would hand back this old connection
        // instead of one to its new bus.
        client.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
    }

    QString playlistFile() const
    {
        // Follows from XDG_DATA_HOME in SetUp, which is the data folder under home; the two have
        // to change together.
        return home.filePath(QStringLiteral("data/Quillory/marlinet/playlist.json"));
    }
    QByteArray log() const
    {
        QFile file(home.filePath(QStringLiteral("marlinet.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A failed assertion in here returns from this helper and not from the test; the callers
    // notice through the checks that follow.
    void start(testsupport::ChildProcess& process, const QStringList& arguments)
    {
        std::vector<std::string> argv = testsupport::programCommand(MARLINET_BINARY_DIR "/marlinet");
        for (const QString& a : arguments)
            argv.push_back(a.toStdString());
        process.setEnvironment(environment);
        // Relative file names on the command line are resolved against this folder.
        process.setWorkingDirectory(QStringLiteral(MARLINET_SOURCE_DIR "/examples"));
        process.setOutputFile(home.filePath(QStringLiteral("marlinet.log")));
        ASSERT_TRUE(process.start(argv));
    }
    bool onTheBus(bool wanted = true)
    {
        return QTest::qWaitFor(
            [&] { return client->interface()->isServiceRegistered(Service).value() == wanted; }, 30000);
    }
    // Get answers with a variant inside a variant. Plain values such as PlaybackStatus come out
    // ready to use, while a map such as Metadata is still packed as a QDBusArgument and has to be
    // unpacked. An error reply gives an invalid QVariant, which reads as empty text or false.
    QVariant property(const QString& name)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(
            Service, Path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << PlayerInterface << name;
        const QDBusMessage reply = client->call(get, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        const QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
        if (value.canConvert<QDBusArgument>())
            return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
        return value;
    }
    QString title()
    {
        return property(QStringLiteral("Metadata")).toMap().value(QStringLiteral("xesam:title")).toString();
    }
    // The reply to Quit is not looked at: what counts is that the process ends within 15 seconds
    // with exit code 0.
    bool quit(testsupport::ChildProcess& process)
    {
        client->call(QDBusMessage::createMethodCall(
                         Service, Path, QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Quit")),
            QDBus::Block, 5000);
        return process.waitForFinished(15000) && process.exitCode() == 0;
    }
    // Reads the file afresh on each call, so it can be polled while the player is still to write
    // it. Without a file the contents stay as constructed.
    RememberedPlaylist::Contents remembered() const
    {
        RememberedPlaylist::Contents contents;
        QFile file(playlistFile());
        if (file.open(QIODevice::ReadOnly))
            RememberedPlaylist::decode(file.readAll(), &contents, nullptr);
        return contents;
    }

    // Members are destroyed in reverse order, so the display and bus processes go before the
    // folder that holds their files.
    QTemporaryDir home;
    Child display, bus;
    QString address;
    // Held by pointer because QDBusConnection has no default constructor and the address is known
    // only once the daemon runs.
    std::unique_ptr<QDBusConnection> client;
    QProcessEnvironment environment;
};

TEST_F(RealProgramDesktop, CommandLineHandOverAndRestartKeepThePlaylist)
{
    const QString examples = QStringLiteral(MARLINET_SOURCE_DIR "/examples/");
    {
        Child first;
        // Relative paths, as a shell in the examples folder passes them.
        start(first.process, { QStringLiteral("ym2612-theme.vgm"), QStringLiteral("sn76489-theme.vgm") });
        ASSERT_TRUE(onTheBus()) << "the player never appeared on the bus";
        // The name can be on the bus before the sound has started, so the status is polled.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return property(QStringLiteral("PlaybackStatus")) == "Playing"; }, 10000));
        EXPECT_EQ(QStringLiteral("Marlinet Theme (YM2612)"), title()) << "the first file given does not play";

        // A second start hands its file over and ends at once; the running player plays it.
        testsupport::ChildProcess second;
        start(second, { examples + QStringLiteral("ay8910-theme.vgm") });
        ASSERT_TRUE(second.waitForFinished(20000));
        EXPECT_EQ(0, second.exitCode());
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return title() == QStringLiteral("Marlinet Theme (AY-3-8910)"); }, 10000));
        // Two files from the first start and one handed over make three entries. The current index
        // counts from zero, so 2 is the file just handed over. The file is polled because it need
        // not be written at the moment the title changes.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return remembered().entries.size() == 3 && remembered().current == 2; }, 10000))
            << "the playlist file does not hold the three entries";

        ASSERT_TRUE(quit(first.process)) << "Quit did not end the player cleanly";
    }
    // The bus has to notice that the first player has gone. Without this wait the next onTheBus()
    // could be satisfied by the old registration.
    ASSERT_TRUE(onTheBus(false));

    {
        Child again;
        // No files are given this time, so the title below can come only from the remembered
        // playlist.
        start(again.process, {});
        ASSERT_TRUE(onTheBus());
        EXPECT_EQ(QStringLiteral("Marlinet Theme (AY-3-8910)"), title())
            << "the current entry was not remembered";
        // The current entry is the last of three, so a previous one exists if the entries before
        // it were loaded too.
        EXPECT_TRUE(property(QStringLiteral("CanGoPrevious")).toBool());
        // Leaves time for unwanted playback to begin; checked at once, the status could still be
        // Stopped.
        QTest::qWait(500);
        EXPECT_EQ(QStringLiteral("Stopped"), property(QStringLiteral("PlaybackStatus")).toString())
            << "the remembered playlist started playing by itself";
        EXPECT_TRUE(quit(again.process));
    }
    const RememberedPlaylist::Contents kept = remembered();
    // An assertion that stops the test, since the entries are indexed next. The first two were
    // given as relative names and must have been stored as absolute paths.
    ASSERT_EQ(3, kept.entries.size());
    EXPECT_EQ(examples + QStringLiteral("ym2612-theme.vgm"), kept.entries[0].path());
    EXPECT_EQ(examples + QStringLiteral("sn76489-theme.vgm"), kept.entries[1].path());
}

TEST_F(RealProgramDesktop, DamagedPlaylistFileStartsEmptyWithAMessage)
{
    // The program has not run yet, so its data folder does not exist, and QFile does not create
    // folders.
    QDir().mkpath(QFileInfo(playlistFile()).absolutePath());
    {
        QFile file(playlistFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The beginning is a proper playlist header, then the text breaks off inside an entry with
        // bytes that are not valid UTF-8. The block around it closes the file, so the bytes are on
        // disk before the player starts.
        file.write(QByteArray("{\"format\":\"marlinet-playlist\",\"version\":1,\"entries\":[{\"path\":")
            + QByteArray(64, '\xFF'));
    }
    Child player;
    start(player.process, {});
    ASSERT_TRUE(onTheBus());
    EXPECT_FALSE(property(QStringLiteral("CanPlay")).toBool()) << "entries out of a damaged file";
    EXPECT_TRUE(log().contains("could not be read"));
    // The unreadable file must still be there under a new name rather than be lost when the player
    // saves its own list.
    EXPECT_TRUE(QFile::exists(playlistFile() + QStringLiteral(".damaged")));
    EXPECT_TRUE(quit(player.process));
}
