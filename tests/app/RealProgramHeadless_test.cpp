// The real headless player as a Raspberry Pi owner meets it: `marlinet --headless` without a
// display, driven by the real MPD clients (mpc and python3-mpd) over the loopback, with the
// emulated device on this process's paced capture card and, in a build of the same start linked
// with the simulated Korvel, with the direct device. What the clients see (status, idle) is held
// against what the card heard or the simulated device received.
#include "Analysis.h"
#include "ChildProcess.h"
#include "Emulation.h"
#include "ServerPassword.h"
#include "UiAudioEnv.h"
#include "VgmBuilder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cmath>

namespace {

using Clock = std::chrono::steady_clock;

// Serves twice: VGM waits are counted in samples of 1/44100 s, and captured frames are converted
// to seconds with the same number.
constexpr int Rate = 44100;

// Tones on the PSG's first square: each of `hz` for `seconds`.
void writeTones(const QString& path, std::initializer_list<std::pair<double, double>> tones)
{
    vgmtest::VgmBuilder b;
    b.sn76489(3579545);
    for (const auto& [hz, seconds] : tones) {
        // The chip divides its clock by 32 times the period. For 440 Hz that is 3579545 / 14080 =
        // 254.2, rounded to 254, which sounds at 440.4 Hz. The period has ten bits, so tones below
        // about 109 Hz do not fit.
        const int period = int(std::lround(3579545.0 / (32.0 * hz)));
        // The first byte selects the tone register and carries the low four bits, the second the
        // upper six: 254 is sent as 0x8E and 0x0F. 0x90 then sets the attenuation of this channel
        // to 0, which is full volume.
        b.psg(uint8_t(0x80 | (period & 0x0F))).psg(uint8_t((period >> 4) & 0x3F)).psg(0x90);
        b.wait(uint32_t(seconds * Rate));
    }
    b.end().save(QFile::encodeName(path).toStdString());
}

// The result of one client program. ok needs all three: it started, it ended in time and it
// returned 0. Its error text is kept apart, in the file that clientErrors() reads.
struct ClientRun {
    bool ok = false;
    QString out;
};

// Fixture with a small music folder in a temporary home. The player is not started in SetUp
// because the tests differ in program and settings; each calls start() first, which also sets the
// port and the environment the client helpers depend on.
class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mpc = QStandardPaths::findExecutable(QStringLiteral("mpc"));
        // Searched in /usr/bin alone, because the Debian package installs its module for the
        // system's Python; another python3 earlier in the search path might not find it.
        python = QStandardPaths::findExecutable(QStringLiteral("python3"), { QStringLiteral("/usr/bin") });
        // The order matters: pythonHasMpd() runs the interpreter found above, so it is asked last,
        // when that path is known not to be empty.
        if (mpc.isEmpty() || python.isEmpty() || !pythonHasMpd())
            GTEST_SKIP() << "mpc or python3-mpd is not installed (Debian packages mpc and python3-mpd)";
        ASSERT_TRUE(home.isValid());
        music = home.filePath(QStringLiteral("Music"));
        ASSERT_TRUE(QDir().mkpath(music + QStringLiteral("/Album")));
        // The lengths carry the tests. The first track changes pitch at 4 s, so a seek to 5 s can
        // be heard as 660 Hz, and the second is short enough to be heard starting again. The
        // leading digits fix the order expected when the folder is added.
        writeTones(music + QStringLiteral("/Album/1 steps.vgm"), { { 440, 4 }, { 660, 4 } });
        writeTones(music + QStringLiteral("/Album/2 high.vgm"), { { 880, 1.5 } });
        QDir().mkpath(home.filePath(QStringLiteral("runtime")));
        QFile::setPermissions(
            home.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override
    {
        if (HasFailure())
            std::printf("--- the program's output:\n%s\n", log().constData());
    }
    // A successful import is the test for the module: Python exits with an error code if it is not
    // there.
    bool pythonHasMpd()
    {
        testsupport::ChildProcess probe;
        return probe.start(QStringList { python, QStringLiteral("-c"), QStringLiteral("import mpd") })
            && probe.waitForFinished(20000) && probe.exitCode() == 0;
    }
    QByteArray log() const
    {
        QFile file(home.filePath(QStringLiteral("marlinet.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Starts the program with these settings lines (INI) and learns its port from its log.
    void start(const QString& program, const QString& settings)
    {
        QDir().mkpath(home.filePath(QStringLiteral("config/Quillory")));
        QFile conf(home.filePath(QStringLiteral("config/Quillory/marlinet.conf")));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        // Port 0 lets the system choose a free port, so parallel runs do not collide, and the
        // chosen one has to be read from the log. Settings that already end in a [server] section,
        // as in the password test, give the file that heading twice, and the keys under both are
        // needed.
        conf.write(
            (settings + QStringLiteral("\n[server]\nport=0\nmusicFolder=") + music + QStringLiteral("\n"))
                .toUtf8());
        conf.close();
        // The result is not used here. The call stands before the environment is copied, so
        // whatever it sets in this process's environment reaches the player as well.
        uitest::captureDevices();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No display of any kind: the headless player needs none.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        // An address where no bus listens, so the player cannot reach the session bus of whoever
        // runs the tests.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
            QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
        // The Korvel test reads the simulated device's report from this path.
        env.insert(QStringLiteral("MARLINET_SIM_REPORT"), home.filePath(QStringLiteral("sim-report")));
        env.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
        player.setEnvironment(env);
        player.setOutputFile(home.filePath(QStringLiteral("marlinet.log")));
        std::vector<std::string> argv = testsupport::programCommand(program.toStdString());
        argv.push_back("--headless");
        ASSERT_TRUE(player.start(argv));
        static const QRegularExpression serving(
            QStringLiteral("serving MPD clients on 127\\.0\\.0\\.1:(\\d+)"));
        QRegularExpressionMatch match;
        // The log is read whole on each round. The wait also ends when the player has exited, so a
        // failed start is reported at once and not after 30 seconds; the assertion after it tells
        // the two endings apart.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (match = serving.match(QString::fromUtf8(log()))).hasMatch() || !player.running(); },
            30000));
        ASSERT_TRUE(match.hasMatch()) << "the server did not start";
        port = match.captured(1).toUShort();
        // The clients get the ordinary environment and not the player's altered one. mpc takes the
        // server's address from these two variables, while the Python scripts get the port as an
        // argument.
        clientEnv = QProcessEnvironment::systemEnvironment();
        clientEnv.insert(QStringLiteral("MPD_HOST"), QStringLiteral("127.0.0.1"));
        clientEnv.insert(QStringLiteral("MPD_PORT"), QString::number(port));
    }

    // Runs one client to its end. A program that cannot be started gives ok false and empty
    // output, so the callers need no separate check. All runs name the same error file, so read
    // clientErrors() right after the run it is about.
    ClientRun run(const QString& program, const QStringList& args, const QProcessEnvironment& env)
    {
        testsupport::ChildProcess child;
        child.setEnvironment(env);
        child.setErrorFile(home.filePath(QStringLiteral("client.err")));
        ClientRun r;
        if (!child.start(QStringList { program } + args))
            return r;
        r.ok = child.waitForFinished(20000) && child.exitCode() == 0;
        r.out = QString::fromUtf8(child.readAllOutput());
        return r;
    }
    ClientRun mpcRun(const QStringList& args) { return run(mpc, args, clientEnv); }
    QString clientErrors()
    {
        QFile file(home.filePath(QStringLiteral("client.err")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // A python3-mpd script, given the port as its first argument.
    ClientRun pythonRun(const QString& script)
    {
        return run(python, { QStringLiteral("-c"), script, QString::number(port) }, clientEnv);
    }

    // status over a socket of our own, for the timing: the moment its answer came, and the fields.
    QMap<QString, QString> status(Clock::time_point* answered = nullptr)
    {
        // The connection is kept between calls, so that a timed status does not include
        // connecting, and is made anew if it was lost.
        if (socket.state() != QAbstractSocket::ConnectedState) {
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (!socket.waitForConnected(5000)
                || !QTest::qWaitFor([&] { return socket.canReadLine(); }, 5000))
                return {};
            // The server greets with a line beginning "OK MPD". It is taken off here, since it
            // would otherwise be read as a field of the first answer.
            socket.readLine();
        }
        socket.write("status\n");
        QMap<QString, QString> fields;
        for (;;) {
            // A refused command is answered with an ACK line and no OK, so this wait then runs out
            // and the caller gets an empty map, as it does when the connection falls silent.
            if (!socket.canReadLine() && !socket.waitForReadyRead(5000))
                return {};
            while (socket.canReadLine()) {
                const QString line = QString::fromUtf8(socket.readLine()).trimmed();
                // The time is taken the moment the end of the answer is read, before anything else
                // can add to it.
                if (line == QLatin1String("OK")) {
                    if (answered)
                        *answered = Clock::now();
                    return fields;
                }
                // Split at the first ": " only, so a value that contains one stays whole: "Title:
                // A: B" gives the key Title and the value "A: B".
                fields.insert(
                    line.section(QStringLiteral(": "), 0, 0), line.section(QStringLiteral(": "), 1));
            }
        }
    }
    // Without an elapsed field, as after a failed status, the result is -1, so it cannot pass for
    // a track that has just begun.
    double elapsed(Clock::time_point* answered = nullptr)
    {
        return status(answered).value(QStringLiteral("elapsed"), QStringLiteral("-1")).toDouble();
    }

    // What the capture card plays now.
    struct Heard {
        double hz;
        double level;
    };
    // Lets 150 ms pass so that sound from before the last command runs out, then records 250 ms
    // afresh. One call thus uses up about 0.4 s of the track, which the tests have to fit within a
    // tone's length.
    Heard heard()
    {
        audiotest::AlsaCapture& capture = uitest::captureDevices();
        uitest::runEventLoopFor(150);
        capture.clear(0);
        uitest::runEventLoopFor(250);
        // The capture is interleaved stereo, and the left channel is enough. The pitch is sought
        // between 100 and 2000 Hz, which covers the three tones of the test files.
        const std::vector<int16_t> left = analysis::channel(capture.samples(0), 2, 0);
        return { analysis::pitch(left, Rate, 100, 2000), analysis::rms(left) };
    }
    // 50 cents is half a semitone: for 440 Hz about 427.5 to 452.9. The check for a positive pitch
    // comes first because the distance in cents is a logarithm of the ratio.
    static bool near(double hz, double wanted)
    {
        return hz > 0 && std::abs(analysis::cents(hz, wanted)) < 50;
    }

    QString mpc, python;
    QTemporaryDir home;
    QString music;
    testsupport::ChildProcess player;
    quint16 port = 0;
    QProcessEnvironment clientEnv;
    QTcpSocket socket;
};

// Waits for changes in idle, one line each, as a phone app would.
const char* IdleWatcher = R"(
import sys, mpd
c = mpd.MPDClient()
c.connect('127.0.0.1', int(sys.argv[1]))
print('ready', flush=True)
while True:
    print(' '.join(sorted(c.idle())), flush=True)
)";

} // namespace

TEST_F(HeadlessTest, MpdClientsPlaySeekAndStepOnTheEmulatedDeviceAsTheCardHearsIt)
{
    // Assertions inside start() leave only start() itself; this wrapper ends the test too, instead
    // of letting it go on without a server.
    ASSERT_NO_FATAL_FAILURE(start(QStringLiteral(MARLINET_BINARY_DIR "/marlinet"),
        QStringLiteral("[General]\noutputDevice=emulator\nemuOutputDevice=marlinet_one")));
    audiotest::AlsaCapture& capture = uitest::captureDevices();

    testsupport::ChildProcess watcher;
    watcher.setEnvironment(clientEnv);
    ASSERT_TRUE(watcher.start(QStringList {
        python, QStringLiteral("-c"), QString::fromLatin1(IdleWatcher), QString::number(port) }));
    // The script prints ready once it is connected. Commands sent before that could cause changes
    // the watcher is never told about.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.canReadLine(); }, 20000));
    EXPECT_EQ(QByteArray("ready\n"), watcher.readLine());
    QStringList changes;
    // The list of changes grows and is never emptied, and the search is for part of the text. A
    // name can therefore be waited for just once, at its first expected occurrence, and "playlist"
    // has to come before "stored_playlist", which contains it.
    const auto changed = [&](const QString& what) {
        return QTest::qWaitFor(
            [&] {
                while (watcher.canReadLine())
                    changes << QString::fromUtf8(watcher.readLine()).trimmed();
                return changes.join(QLatin1Char(' ')).contains(what);
            },
            5000);
    };

    // Add a folder, play: the sound starts, and status shows where the sound is.
    ASSERT_TRUE(mpcRun({ QStringLiteral("add"), QStringLiteral("Album") }).ok)
        << clientErrors().toStdString();
    EXPECT_TRUE(changed(QStringLiteral("playlist")));
    const ClientRun listed
        = mpcRun({ QStringLiteral("-f"), QStringLiteral("%file%"), QStringLiteral("playlist") });
    // The added folder is expanded in name order, and the files are named relative to the music
    // folder.
    EXPECT_EQ(QStringLiteral("Album/1 steps.vgm\nAlbum/2 high.vgm\n"), listed.out);
    // Emptied before play, so the first sound found in the capture is the start of this track.
    capture.clear(0);
    ASSERT_TRUE(mpcRun({ QStringLiteral("play") }).ok);
    EXPECT_TRUE(changed(QStringLiteral("player")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Waits until two seconds have been captured since the first sound. The samples of
            // both channels count, so that is 2 * 44100 * 2 = 176400 values.
            const auto s = capture.samples(0);
            return uitest::firstSound(s) + 2 * Rate * 2 < s.size();
        },
        10000))
        << "no sound reached the card";
    double worst = 0;
    // Compares the shown position with the length of sound captured so far: 264600 values after
    // the first sound make 3.0 s. The capture is copied right after the answer, so both belong to
    // nearly the same moment. Five rounds, 200 ms apart, catch a position that is right once and
    // then drifts.
    for (int i = 0; i < 5; ++i) {
        Clock::time_point at;
        const double shown = elapsed(&at);
        const std::vector<int16_t> played = capture.samples(0);
        const double heardAt = double(played.size() - uitest::firstSound(played)) / (2.0 * Rate);
        worst = std::max(worst, std::abs(shown - heardAt));
        uitest::runEventLoopFor(200);
    }
    EXPECT_LT(worst, 0.1) << "status elapsed against the sound, seconds";
    // Two seconds of waiting, about one of comparing and 0.4 for heard() still lie within the
    // first tone's four seconds. Longer waits above would run into the 660 Hz tone.
    EXPECT_TRUE(near(heard().hz, 440));

    // Seek: to the second tone, shown and heard.
    ASSERT_TRUE(mpcRun({ QStringLiteral("seek"), QStringLiteral("5") }).ok);
    // The margin covers the time that passes between the seek and the answer. From here the second
    // tone lasts 3 s, and the pitch and both level measurements have to be done within it.
    EXPECT_NEAR(5.0, elapsed(), 0.3);
    EXPECT_TRUE(near(heard().hz, 660));

    // Volume: the card hears it.
    const double loud = heard().level;
    ASSERT_TRUE(mpcRun({ QStringLiteral("volume"), QStringLiteral("25") }).ok);
    EXPECT_TRUE(changed(QStringLiteral("mixer")));
    EXPECT_EQ(QStringLiteral("25"), status().value(QStringLiteral("volume")));
    EXPECT_NEAR(0.25, heard().level / loud, 0.05);

    // Next, then repeat and single: the short track plays again by itself.
    ASSERT_TRUE(mpcRun({ QStringLiteral("next") }).ok);
    // Song positions count from zero, so 1 is the second entry.
    EXPECT_EQ(QStringLiteral("1"), status().value(QStringLiteral("song")));
    EXPECT_TRUE(near(heard().hz, 880));
    // Both options have to be set before the 1.5 s track runs out, and heard() has already used
    // about 0.4 s of it; otherwise the list would simply end.
    ASSERT_TRUE(mpcRun({ QStringLiteral("repeat"), QStringLiteral("on") }).ok);
    ASSERT_TRUE(mpcRun({ QStringLiteral("single"), QStringLiteral("on") }).ok);
    EXPECT_TRUE(changed(QStringLiteral("options")));
    // Longer than the track, so its end has certainly been passed. From 0.6 s, for example, it
    // reaches 0.9 s of the second round, with the state still play and the song still 1.
    uitest::runEventLoopFor(1800);
    const auto again = status();
    EXPECT_EQ(QStringLiteral("play"), again.value(QStringLiteral("state")));
    EXPECT_EQ(QStringLiteral("1"), again.value(QStringLiteral("song")));
    EXPECT_LT(again.value(QStringLiteral("elapsed")).toDouble(), 1.2) << "the track began again";
    ASSERT_TRUE(mpcRun({ QStringLiteral("random"), QStringLiteral("on") }).ok);
    EXPECT_EQ(QStringLiteral("1"), status().value(QStringLiteral("random")));

    // The stored playlist, and the end of the program.
    ASSERT_TRUE(mpcRun({ QStringLiteral("save"), QStringLiteral("mine") }).ok);
    EXPECT_TRUE(changed(QStringLiteral("stored_playlist")));
    EXPECT_EQ(QStringLiteral("mine\n"), mpcRun({ QStringLiteral("lsplaylists") }).out);
    // The stored list must name the same files in the same order as the queue did. Clearing the
    // queue before loading shows that the entries really come back from the stored list and were
    // not just left there.
    EXPECT_EQ(listed.out,
        mpcRun({ QStringLiteral("-f"), QStringLiteral("%file%"), QStringLiteral("playlist"), QStringLiteral("mine") })
            .out);
    ASSERT_TRUE(mpcRun({ QStringLiteral("clear") }).ok);
    ASSERT_TRUE(mpcRun({ QStringLiteral("load"), QStringLiteral("mine") }).ok) << clientErrors().toStdString();
    EXPECT_EQ(listed.out, mpcRun({ QStringLiteral("-f"), QStringLiteral("%file%"), QStringLiteral("playlist") }).out)
        << "loaded back";
    // Loading a name that was never saved must reach the client as an error.
    EXPECT_FALSE(mpcRun({ QStringLiteral("load"), QStringLiteral("other") }).ok);
    // SIGTERM is how a service manager stops a program. It has to lead to an orderly end: exit
    // code 0, a line in the log and the playlist written.
    player.signal(SIGTERM);
    ASSERT_TRUE(player.waitForFinished(15000));
    EXPECT_EQ(0, player.exitCode());
    EXPECT_TRUE(log().contains("stopping (SIGTERM)"));
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("data/Quillory/marlinet/playlist.json"))))
        << "saved";
}

TEST_F(HeadlessTest, ThePasswordGuardsEveryCommandAndPathsStayInsideTheMusicFolder)
{
    // The settings hold the derived form of the password, while the clients below send the
    // password itself.
    const QString key = ServerPassword::derive(QStringLiteral("s3cret"));
    ASSERT_NO_FATAL_FAILURE(start(QStringLiteral(MARLINET_BINARY_DIR "/marlinet"),
        QStringLiteral("[General]\noutputDevice=emulator\nemuOutputDevice=marlinet_one\n[server]\npassword=")
            + key));
    EXPECT_FALSE(mpcRun({ QStringLiteral("add"), QStringLiteral("Album") }).ok);
    EXPECT_TRUE(clientErrors().contains(QStringLiteral("you don't have permission")))
        << clientErrors().toStdString();
    // mpc takes a password placed before the host name in MPD_HOST, separated by an at sign.
    QProcessEnvironment withPassword = clientEnv;
    withPassword.insert(QStringLiteral("MPD_HOST"), QStringLiteral("s3cret@127.0.0.1"));
    // One file and not the whole folder, so the queue length printed by the script at the end must
    // be 1 if the refused paths added nothing.
    EXPECT_TRUE(run(mpc, { QStringLiteral("add"), QStringLiteral("Album/2 high.vgm") }, withPassword).ok);
    // Three ways to leave the folder: climbing out and coming back in by name, an absolute path,
    // and a path that starts inside and ends outside. The first is refused although it would lead
    // to an existing folder within the music.
    for (const char* refused : { "../Music/Album", "/etc/passwd", "Album/../../x.vgm" }) {
        EXPECT_FALSE(run(mpc, { QStringLiteral("add"), QString::fromUtf8(refused) }, withPassword).ok)
            << refused;
        EXPECT_TRUE(clientErrors().contains(QStringLiteral("outside the music folder"))) << refused;
    }
    // One connection asks for status before and after giving the password: the right to use
    // commands is tied to the connection and takes effect at once.
    const ClientRun python3 = pythonRun(QStringLiteral(R"(
import sys, mpd
c = mpd.MPDClient(); c.connect('127.0.0.1', int(sys.argv[1]))
try:
    c.status()
except mpd.CommandError as e:
    print('refused', e)
c.password('s3cret')
print(c.status()['playlistlength'], [s['file'] for s in c.playlistinfo()])
)"));
    // In the refusal, 4 is the protocol's code for lack of permission and 0 the position of the
    // command in a command list.
    EXPECT_EQ(
        QStringLiteral(
            "refused [4@0] {status} you don't have permission for \"status\"\n1 ['Album/2 high.vgm']\n"),
        python3.out)
        << clientErrors().toStdString();
}

TEST_F(HeadlessTest, MpdClientsPlayAndSeekOnTheSimulatedKorvelAsItPlays)
{
    ASSERT_NO_FATAL_FAILURE(start(QStringLiteral(MARLINET_BINARY_DIR "/tests/marlinet-headless-sim"),
        QStringLiteral("[General]\noutputDevice=korvelDirect")));
    const QString reportPath = home.filePath(QStringLiteral("sim-report"));
    // The steady-clock time of the device's last Play code, and the command bytes it received.
    const auto lastPlay = [&](qint64* bytes = nullptr) -> qint64 {
        QFile file(reportPath);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        // Stays -1 if the report has no Play yet. Later entries overwrite earlier ones, so the
        // last Play wins.
        qint64 ns = -1;
        for (const QString& event : lines.value(0).split(QLatin1Char(' ')))
            if (event.startsWith(QLatin1String("9:")))
                ns = event.mid(2).toLongLong();
        // The count stands after the first space on the report's second line.
        if (bytes)
            *bytes = lines.value(1).section(QLatin1Char(' '), 1).toLongLong();
        return ns;
    };
    EXPECT_EQ(QStringLiteral("volume: n/a\n"), mpcRun({ QStringLiteral("volume") }).out)
        << "the hardware has none";
    ASSERT_TRUE(mpcRun({ QStringLiteral("add"), QStringLiteral("Album") }).ok);
    ASSERT_TRUE(mpcRun({ QStringLiteral("play") }).ok);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastPlay() > 0; }, 10000)) << "the device got no Play";
    uitest::runEventLoopFor(1500);
    // The difference in seconds between the shown position and where the device should be: the
    // starting position plus the time since its last Play. With Play 2.0 s ago, from = 0 and 1.98
    // shown, it is -0.02. The times come from two processes, which works because on Linux the
    // steady clock counts nanoseconds from one origin for the whole system.
    const auto playing = [&](double from) {
        const qint64 since = lastPlay();
        Clock::time_point at;
        const double shown = elapsed(&at);
        const double played = double(at.time_since_epoch().count() - since) / 1e9;
        return shown - (from + played);
    };
    double worst = 0;
    for (int i = 0; i < 5; ++i, uitest::runEventLoopFor(200))
        worst = std::max(worst, std::abs(playing(0)));
    EXPECT_LT(worst, 0.1) << "status elapsed against the device's play clock, seconds";
    qint64 bytes = 0;
    lastPlay(&bytes);
    EXPECT_GT(bytes, 0);

    // A seek restarts the device, which shows as a Play with a later time. Without waiting for it,
    // the position after the seek would be reckoned from the old start.
    const qint64 before = lastPlay();
    ASSERT_TRUE(mpcRun({ QStringLiteral("seek"), QStringLiteral("5") }).ok);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastPlay() > before; }, 5000))
        << "the seek did not restart the device";
    uitest::runEventLoopFor(500);
    // Half a second after the restart at 5 s, status should show about 5.5.
    EXPECT_LT(std::abs(playing(5)), 0.1) << "after the seek";
    ASSERT_TRUE(mpcRun({ QStringLiteral("next") }).ok);
    EXPECT_EQ(QStringLiteral("1"), status().value(QStringLiteral("song")));
    // As there is no volume to set on this output, the client must be told so by an error.
    EXPECT_FALSE(mpcRun({ QStringLiteral("volume"), QStringLiteral("50") }).ok);
    // SIGINT is what Ctrl+C sends, and it must end the player as cleanly as SIGTERM does. The
    // report is read after the exit, so the error count covers the whole run, shutdown included.
    player.signal(SIGINT);
    ASSERT_TRUE(player.waitForFinished(15000));
    EXPECT_EQ(0, player.exitCode());
    QFile report(reportPath);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_TRUE(report.readAll().contains("errors 0\n")) << "the simulated device saw no protocol error";
}
