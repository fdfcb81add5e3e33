// The program as a user meets it: the real `marlinet` binary in a process of its own on a virtual X
// display, worked from outside with synthetic keys and clicks. Its settings store (a private
// XDG_CONFIG_HOME) names one of this process's paced capture devices as its sound card, so what it
// plays can be heard here.
#include "Analysis.h"
#include "ChildProcess.h"
#include "Emulation.h"
#include "FakeKorvel.h"
#include "Player.h"
#include "UiAudioEnv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QToolButton>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Environment = std::map<std::string, std::string>;
using namespace std::chrono_literals;

constexpr int FramesPerSecond = 44100;
constexpr size_t SamplesPerSecond = 2 * FramesPerSecond; // interleaved stereo

std::string findProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

Environment currentEnvironment()
{
    Environment env;
    for (char** entry = environ; *entry; ++entry) {
        const char* eq = std::strchr(*entry, '=');
        if (eq)
            env[std::string(*entry, size_t(eq - *entry))] = eq + 1;
    }
    return env;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A child process that is never left behind: killed and reaped when the object goes.
class Process {
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    // Asked to end first, so that an X server removes its lock file and socket.
    ~Process()
    {
        signal(SIGTERM);
        if (!wait(5s)) {
            signal(SIGKILL);
            wait(10s);
        }
    }

    // Starts argv[0] (a full path). Standard output goes to `outFd` when given, else with standard
    // error to the file `log`; `fd3`, when given, becomes the child's descriptor 3. Nothing else
    // of this process's descriptors (the capture's FIFOs among them) reaches the child.
    bool start(const std::vector<std::string>& argv, const Environment& env, const std::string& log,
        int outFd = -1, int fd3 = -1, const std::string& directory = {})
    {
        std::vector<std::string> envStrings;
        for (const auto& [key, value] : env)
            envStrings.push_back(key + "=" + value);
        const testsupport::SpawnArrays arrays(argv, std::move(envStrings));

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (outFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, outFd, 1);
        else
            posix_spawn_file_actions_adddup2(&actions, 2, 1);
        if (fd3 >= 0)
            posix_spawn_file_actions_adddup2(&actions, fd3, 3);
        posix_spawn_file_actions_addclosefrom_np(&actions, fd3 >= 0 ? 4 : 3);
        if (!directory.empty())
            posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
        const int error
            = posix_spawn(&pid_, arrays.program(), &actions, nullptr, arrays.argv(), arrays.envp());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) {
            pid_ = -1;
            return false;
        }
        return true;
    }

    bool running() const { return pid_ > 0 && !status_; }
    pid_t pid() const { return pid_; }
    void signal(int sig)
    {
        if (running())
            ::kill(pid_, sig);
    }

    // The wait status once the child has ended, or nothing when it still runs after `timeout`.
    std::optional<int> wait(Clock::duration timeout)
    {
        const auto deadline = Clock::now() + timeout;
        while (running()) {
            int status = 0;
            const pid_t got = waitpid(pid_, &status, WNOHANG);
            if (got == pid_ || (got < 0 && errno != EINTR)) {
                status_ = got == pid_ ? status : -1;
                break;
            }
            if (Clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(10ms);
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

struct Result {
    bool succeeded = false; // ended in time with status 0
    std::string out;
};

// Runs a short command to its end and returns what it printed; one that hangs is killed at the
// timeout (an xdotool waiting for a window that never comes).
Result run(const std::vector<std::string>& argv, const Environment& env, const std::string& log,
    Clock::duration timeout)
{
    Result result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return result;
    Process process;
    const bool started = process.start(argv, env, log, fds[1]);
    ::close(fds[1]);
    const auto deadline = Clock::now() + timeout;
    while (started) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms)
            break;
        pollfd p { fds[0], POLLIN, 0 };
        if (poll(&p, 1, int(left.count())) <= 0)
            continue;
        char buffer[512];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        result.out.append(buffer, size_t(got));
    }
    ::close(fds[0]);
    if (started) {
        const auto status = process.wait(std::max<Clock::duration>(deadline - Clock::now(), 1s));
        result.succeeded = status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    }
    return result;
}

// An X server of our own on a display number that it picks itself among the free ones.
class VirtualDisplay {
public:
    bool start(const std::string& xvfb, const Environment& env, const std::string& log)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        // Kept off descriptor 3, where the server is told to write its display number.
        const int writeEnd = fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
        ::close(fds[1]);
        const bool started = server_.start({ xvfb, "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
                                               "1024x768x24", "-dpi", "96", "-noreset" },
            env, log, -1, writeEnd);
        ::close(writeEnd);
        std::string number;
        const auto deadline = Clock::now() + 30s;
        while (started && number.find('\n') == std::string::npos && Clock::now() < deadline) {
            pollfd p { fds[0], POLLIN, 0 };
            if (poll(&p, 1, 100) <= 0)
                continue;
            char buffer[32];
            const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            number.append(buffer, size_t(got));
        }
        ::close(fds[0]);
        if (number.find('\n') == std::string::npos)
            return false;
        name_ = ":" + number.substr(0, number.find('\n'));
        return true;
    }
    const std::string& name() const { return name_; }

private:
    Process server_;
    std::string name_;
};

// Index of the first sample louder than a faint hiss; size() when there is none.
size_t firstSound(const std::vector<int16_t>& samples)
{
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > 64)
            return i;
    return samples.size();
}

// Where the play button sits in the window, from the same form laid out in this process at the
// size and in the style (Fusion) of the program's window. Widgets inside a Qt window are not X
// windows, so the X server cannot tell.
QPoint playButtonPosition()
{
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("fusion")));
    Player replica(nullptr, testApplication()->korvelProvider());
    if (fusion) {
        replica.setStyle(fusion.get());
        for (QWidget* widget : replica.findChildren<QWidget*>())
            widget->setStyle(fusion.get());
    }
    replica.resize(480, 320);
    replica.show();
    QCoreApplication::processEvents();
    const QToolButton* play = replica.findChild<QToolButton*>(QStringLiteral("playButton"));
    return play ? play->mapTo(&replica, play->rect().center()) : QPoint(-1, -1);
}

} // namespace

class RealProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        xvfb_ = findProgram("Xvfb");
        xdotool_ = findProgram("xdotool");
        if (xvfb_.empty() || xdotool_.empty())
            GTEST_SKIP() << "Xvfb or xdotool is not installed (Debian packages xvfb and xdotool)";
        ASSERT_TRUE(home_.isValid());
        log_ = home_.filePath(QStringLiteral("marlinet.log")).toStdString();
        xdoLog_ = home_.filePath(QStringLiteral("xdotool.log")).toStdString();
        xvfbLog_ = home_.filePath(QStringLiteral("xvfb.log")).toStdString();
    }
    void TearDown() override
    {
        if (HasFailure()) {
            std::printf("--- the program's output:\n%s\n--- xdotool:\n%s\n--- Xvfb:\n%s\n",
                readFile(log_).c_str(), readFile(xdoLog_).c_str(), readFile(xvfbLog_).c_str());
        }
    }

    Result xdo(std::vector<std::string> args, Clock::duration timeout = 10s)
    {
        args.insert(args.begin(), xdotool_);
        return run(args, displayEnv_, xdoLog_, timeout);
    }
    // The ids of the mapped windows whose title matches the pattern exactly.
    std::vector<std::string> windows(
        const std::string& title, bool sync = false, Clock::duration timeout = 10s)
    {
        std::vector<std::string> args { "search" };
        if (sync)
            args.push_back("--sync");
        args.insert(args.end(), { "--onlyvisible", "--name", "^" + title + "$" });
        std::stringstream out(xdo(args, timeout).out);
        std::vector<std::string> ids;
        for (std::string id; out >> id;)
            ids.push_back(id);
        return ids;
    }
    bool waitUntilGone(const std::string& title, Clock::duration timeout)
    {
        const auto deadline = Clock::now() + timeout;
        while (!windows(title).empty()) {
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }
    // Gives the window the keyboard, the way a window manager would on a click; the pointer goes
    // inside it too, so keys still reach it should the focus fall back to the root.
    void focus(const std::string& window)
    {
        xdo({ "windowfocus", "--sync", window }, 5s);
        xdo({ "mousemove", "--window", window, "240", "200" });
    }

    // Starts the virtual display and gives the program's environment: the private settings
    // store and runtime folder under home_, the capture cards, no session bus. The display must
    // outlive the program.
    void startDisplayAndEnvironment(VirtualDisplay& display, Environment& env)
    {
        const std::string runtimeDir = home_.filePath(QStringLiteral("runtime")).toStdString();
        ASSERT_EQ(0, mkdir(runtimeDir.c_str(), 0700));
        uitest::captureDevices();
        const char* alsaConfig = std::getenv("ALSA_CONFIG_PATH");
        ASSERT_NE(nullptr, alsaConfig);
        env = currentEnvironment();
        env.erase("WAYLAND_DISPLAY");
        env.erase("SESSION_MANAGER");
        ASSERT_TRUE(display.start(xvfb_, env, xvfbLog_)) << "Xvfb did not start";
        env["DISPLAY"] = display.name();
        displayEnv_ = env;
        env["QT_QPA_PLATFORM"] = "xcb";
        env["XDG_CONFIG_HOME"] = home_.filePath(QStringLiteral("config")).toStdString();
        env["XDG_DATA_HOME"] = home_.filePath(QStringLiteral("data")).toStdString(); // no remembered playlist
        env["XDG_RUNTIME_DIR"] = runtimeDir;
        env["ALSA_CONFIG_PATH"] = alsaConfig;
        env["JACK_NO_START_SERVER"] = "1";
        // No session bus runs here. Left unset, the D-Bus library would try to launch one for the
        // display and leak a buffer when that fails; an address that leads nowhere just fails.
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + runtimeDir + "/no-bus";
    }

    // Starts the program in the private folder, where the file dialog opens, so no file of the
    // build's folder is offered; gives its main window.
    void startProgram(
        Process& marlinet, const std::string& program, const Environment& env, std::string& window)
    {
        ASSERT_TRUE(marlinet.start(
            testsupport::programCommand(program), env, log_, -1, -1, home_.path().toStdString()));
        const std::vector<std::string> mainWindows = windows("marlinet", true, 30s);
        ASSERT_EQ(1u, mainWindows.size()) << "the main window was not shown";
        window = mainWindows.front();
    }

    // File menu, "Add Files...", the path typed into the dialog's file name field. True once the
    // dialog has gone with it.
    bool addThroughFileMenu(Process& marlinet, const std::string& window, const std::string& file)
    {
        bool added = false;
        for (int attempt = 0; attempt < 4 && !added && marlinet.running(); ++attempt) {
            focus(window);
            xdo({ "key", "--delay", "100", "alt+f", "a" });
            const std::vector<std::string> dialogs = windows("Add files", true, 15s);
            if (dialogs.empty()) {
                xdo({ "key", "Escape" });
                continue;
            }
            focus(dialogs.front());
            xdo({ "key", "ctrl+a" });
            xdo({ "type", "--delay", "10", file });
            // A second Return closes the file name completer should the first have gone to it.
            for (int press = 0; press < 2 && !added; ++press) {
                xdo({ "key", "Return" });
                added = waitUntilGone("Add files", 10s);
            }
        }
        return added;
    }

    // Clicks the play button until more than `needed` samples follow the first sound on capture
    // device `device`, for 30 s at most. A click that missed leaves the running stream silent; one
    // that landed is heard within a buffer's time, so only seconds of captured silence lead to
    // another click.
    bool clickPlayUntilHeard(Process& marlinet, const std::string& window, QPoint play,
        audiotest::AlsaCapture& capture, size_t device, size_t needed)
    {
        bool heard = false;
        const auto deadline = Clock::now() + 30s;
        for (int click = 0; click < 3 && !heard && Clock::now() < deadline; ++click) {
            const size_t clickedAt = capture.samples(device).size();
            xdo({ "mousemove", "--window", window, std::to_string(play.x()), std::to_string(play.y()),
                "click", "1" });
            while (Clock::now() < deadline && marlinet.running()) {
                std::this_thread::sleep_for(50ms);
                const std::vector<int16_t> played = capture.samples(device);
                const size_t start = firstSound(played);
                if (start + needed < played.size()) {
                    heard = true;
                    break;
                }
                if (start == played.size() && played.size() > clickedAt + 5 * SamplesPerSecond)
                    break;
            }
        }
        return heard;
    }

    // File menu, "Quit": the last window goes and the program ends of its own accord, with
    // status 0. One that stays is a failure and is ended.
    void quitThroughFileMenu(Process& marlinet, const std::string& window)
    {
        std::optional<int> status;
        for (int attempt = 0; attempt < 3 && !status; ++attempt) {
            focus(window);
            xdo({ "key", "--delay", "100", "alt+f", "q" });
            status = marlinet.wait(15s);
        }
        if (!status) {
            ADD_FAILURE() << "the program did not end after File, Quit";
            marlinet.signal(SIGTERM);
            status = marlinet.wait(10s);
        }
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    }

    std::string xvfb_, xdotool_;
    QTemporaryDir home_;
    std::string log_, xdoLog_, xvfbLog_;
    Environment displayEnv_;
};

TEST_F(RealProgramTest, ExampleAddedThroughTheFileMenuIsHeardOnTheChosenSoundCard)
{
    const std::string example = MARLINET_SOURCE_DIR "/examples/ym2612-theme.vgm";
    const std::string program = MARLINET_BINARY_DIR "/marlinet";
    ASSERT_TRUE(QFile::exists(QString::fromStdString(example))) << example;
    ASSERT_EQ(0, access(program.c_str(), X_OK)) << program;

    // The settings a user would have saved: the emulated device on the second capture device.
    const QString configDir = home_.filePath(QStringLiteral("config/Quillory"));
    ASSERT_TRUE(QDir().mkpath(configDir));
    {
        std::ofstream settings((configDir + QStringLiteral("/marlinet.conf")).toStdString());
        settings << "[General]\noutputDevice=emulator\nemuOutputDevice=marlinet_two\n";
    }
    audiotest::AlsaCapture& capture = uitest::captureDevices();
    VirtualDisplay display;
    Environment env;
    ASSERT_NO_FATAL_FAILURE(startDisplayAndEnvironment(display, env));

    const QPoint play = playButtonPosition();
    ASSERT_GT(play.x(), 0);

    Process marlinet;
    std::string window;
    ASSERT_NO_FATAL_FAILURE(startProgram(marlinet, program, env, window));
    // What earlier tests of this process played does not count.
    capture.clear(0);
    capture.clear(1);

    ASSERT_TRUE(addThroughFileMenu(marlinet, window, example)) << "the file dialog did not take the example";

    std::this_thread::sleep_for(300ms);
    const std::vector<int16_t> before = capture.samples(1);
    EXPECT_EQ(before.size(), firstSound(before)) << "sound before the play button was pressed";

    capture.clear(1);
    const bool heard = clickPlayUntilHeard(marlinet, window, play, capture, 1, SamplesPerSecond);
    ASSERT_TRUE(marlinet.running()) << "the program ended while playing";
    ASSERT_TRUE(heard) << "no second of sound reached the chosen card within 30 s";

    const std::vector<int16_t> played = capture.samples(1);
    const std::vector<int16_t> second = analysis::slice(played, firstSound(played), SamplesPerSecond);
    const double level = std::max(
        analysis::rms(analysis::channel(second, 2, 0)), analysis::rms(analysis::channel(second, 2, 1)));
    EXPECT_GT(level, 500.0) << "the sound is barely above silence";
    const std::vector<int16_t> other = capture.samples(0);
    EXPECT_EQ(other.size(), firstSound(other)) << "sound on the card that was not chosen";

    quitThroughFileMenu(marlinet, window);
}

// A machine without any sound card: the program still starts in emulated mode, its audio output
// names the failure on standard error, and it keeps running. The ALSA configuration here offers
// one PCM on a card that does not exist, so PortAudio lists no output device at all (no default
// either), as on such a machine.
TEST(RealProgramWithoutSoundCard, StartsEmulatedAndReportsTheOutputError)
{
    const std::string program = MARLINET_BINARY_DIR "/marlinet";
    ASSERT_EQ(0, access(program.c_str(), X_OK)) << program;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const std::string alsaConfig = home.filePath(QStringLiteral("no-cards.conf")).toStdString();
    {
        std::ofstream config(alsaConfig);
        config << "pcm.gone { type hw card 31 }\n";
    }
    const std::string runtimeDir = home.filePath(QStringLiteral("runtime")).toStdString();
    ASSERT_EQ(0, mkdir(runtimeDir.c_str(), 0700));
    const std::string log = home.filePath(QStringLiteral("marlinet.log")).toStdString();

    Environment env = currentEnvironment();
    env.erase("DISPLAY");
    env.erase("WAYLAND_DISPLAY");
    env.erase("SESSION_MANAGER");
    env["QT_QPA_PLATFORM"] = "offscreen";
    env["XDG_CONFIG_HOME"] = home.filePath(QStringLiteral("config")).toStdString(); // empty store
    env["XDG_DATA_HOME"] = home.filePath(QStringLiteral("data")).toStdString(); // no remembered playlist
    env["XDG_RUNTIME_DIR"] = runtimeDir;
    env["ALSA_CONFIG_PATH"] = alsaConfig;
    env["JACK_NO_START_SERVER"] = "1";
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + runtimeDir + "/no-bus";

    Process marlinet;
    ASSERT_TRUE(
        marlinet.start(testsupport::programCommand(program), env, log, -1, -1, home.path().toStdString()));
    // Starting takes well under this; a crash on the empty device list would end it sooner.
    const auto deadline = Clock::now() + 20s;
    while (!marlinet.wait(50ms) && Clock::now() < deadline
        && readFile(log).find("PortAudio error: ") == std::string::npos) { }
    const std::optional<int> ended = marlinet.wait(500ms);
    const std::string output = readFile(log);
    ASSERT_FALSE(ended.has_value()) << "the program ended, wait status " << *ended << ":\n" << output;
    EXPECT_NE(std::string::npos, output.find("PortAudio error: ")) << output;
    // The emulated device, not the direct one: no attempt to reach the SPI bus.
    EXPECT_EQ(std::string::npos, output.find("/dev/spidev")) << output;
}

// The program started on stores that a crash, a hand edit or a full disk may leave: each one
// still starts, plays an example added through the file menu, and ends normally when closed.
struct HostileStore {
    const char* name;
    std::string text; // the settings file; empty: a folder stands where the file belongs
};

std::ostream& operator<<(std::ostream& os, const HostileStore& store)
{
    return os << store.name;
}

class RealProgramHostileStoreTest : public RealProgramTest,
                                    public ::testing::WithParamInterface<HostileStore> { };

TEST_P(RealProgramHostileStoreTest, StartsPlaysAndEndsNormally)
{
    const std::string example = MARLINET_SOURCE_DIR "/examples/sn76489-theme.vgm";
    const std::string program = MARLINET_BINARY_DIR "/marlinet";
    ASSERT_EQ(0, access(program.c_str(), X_OK)) << program;
    const QString configDir = home_.filePath(QStringLiteral("config/Quillory"));
    ASSERT_TRUE(QDir().mkpath(configDir));
    const QString store = configDir + QStringLiteral("/marlinet.conf");
    if (GetParam().text.empty())
        ASSERT_TRUE(QDir().mkpath(store));
    else
        std::ofstream(store.toStdString(), std::ios::binary) << GetParam().text;

    audiotest::AlsaCapture& capture = uitest::captureDevices();
    VirtualDisplay display;
    Environment env;
    ASSERT_NO_FATAL_FAILURE(startDisplayAndEnvironment(display, env));
    const QPoint play = playButtonPosition();
    ASSERT_GT(play.x(), 0);

    Process marlinet;
    std::string window;
    ASSERT_NO_FATAL_FAILURE(startProgram(marlinet, program, env, window));

    ASSERT_TRUE(addThroughFileMenu(marlinet, window, example)) << "the file dialog did not take the example";

    // Every store here leaves the default card (capture device 0) as the one to play on.
    capture.clear(0);
    const bool heard = clickPlayUntilHeard(marlinet, window, play, capture, 0, SamplesPerSecond / 2);
    ASSERT_TRUE(marlinet.running()) << "the program ended while playing";
    EXPECT_TRUE(heard) << "no sound reached the default card within 30 s";

    quitThroughFileMenu(marlinet, window);
}

namespace {

// Bytes of every value, the INI format's own marks among them, from a fixed seed.
std::string garbage()
{
    std::string text;
    uint32_t x = 14;
    for (int i = 0; i < 4000; ++i) {
        x = x * 1664525u + 1013904223u;
        const char marks[] = "[]=@\\\"\n(,";
        text += (x >> 24) % 4 == 0 ? marks[(x >> 8) % (sizeof marks - 1)] : char(x >> 16);
    }
    return text;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Stores, RealProgramHostileStoreTest,
    ::testing::Values(HostileStore { "AudioBufferSizeOne", "[buffserSize]\naudio=1\n" },
        HostileStore { "OutOfRange",
            "[General]\noutputDevice=Emulator\nemuOutputDevice=USB DAC that was unplugged\n"
            "[equalizer]\nbass=99999999999999999999\ntreble=-2147483648\n"
            "[buffserSize]\naudio=2147483647\nread=-7\n" },
        HostileStore { "WrongTypes",
            "[General]\noutputDevice=emulator, korvelDirect\nemuOutputDevice=@ByteArray(\\xff\\0)\n"
            "[equalizer]\nbass=@Rect(1 2 3 4)\ntreble=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x5QFoo)\n"
            "[buffserSize]\naudio=@Variant(\\0\\0\\0\\xb\\0\\xff\\xff\\xff\\xf0)\nread=1e3\n" },
        HostileStore { "Garbage", garbage() }, HostileStore { "FolderInPlaceOfTheFile", "" }),
    [](const ::testing::TestParamInfo<HostileStore>& info) { return std::string(info.param.name); });
