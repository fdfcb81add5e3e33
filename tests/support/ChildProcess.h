// A program that a test starts, reads and ends: a bus daemon, an X server, the player itself.
// QProcess cannot start anything when the test program runs under qemu-user 7.2, as a cross
// build's tests do: Qt's launcher clones with CLONE_PIDFD, which that qemu refuses with EINVAL,
// and Qt does not fall back to a plain fork then. posix_spawn's clone is one qemu emulates.
// Header only, like Emulation.h: start programs of this build through programCommand().
#ifndef MARLINET_TEST_CHILD_PROCESS_H
#define MARLINET_TEST_CHILD_PROCESS_H

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

// The argv and envp arrays posix_spawn takes, pointing into strings this object keeps alive.
class SpawnArrays {
public:
    SpawnArrays(const std::vector<std::string>& argv, std::vector<std::string> environment)
        : argv_(argv)
        , environment_(std::move(environment))
    {
        for (const std::string& a : argv_)
            args_.push_back(const_cast<char*>(a.c_str()));
        args_.push_back(nullptr);
        for (const std::string& e : environment_)
            envp_.push_back(const_cast<char*>(e.c_str()));
        envp_.push_back(nullptr);
    }
    SpawnArrays(const SpawnArrays&) = delete;
    SpawnArrays& operator=(const SpawnArrays&) = delete;

    const char* program() const { return args_[0]; }
    char* const* argv() const { return args_.data(); }
    char* const* envp() const { return envp_.data(); }

private:
    std::vector<std::string> argv_, environment_;
    std::vector<char*> args_, envp_;
};

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess()
    {
        stop();
        if (out_ >= 0)
            ::close(out_);
    }

    // Before start(). Standard output goes into a pipe (canReadLine, readLine, readAllOutput)
    // unless an output file is given, which then takes standard error as well (appended).
    // Standard error goes to this process's, or to its own file. Standard input is empty.
    void setOutputFile(const QString& path) { outputFile_ = path.toStdString(); }
    void setErrorFile(const QString& path) { errorFile_ = path.toStdString(); }
    void setEnvironment(const QProcessEnvironment& environment)
    {
        environment_ = environment;
        ownEnvironment_ = true;
    }
    void setWorkingDirectory(const QString& directory) { directory_ = directory.toStdString(); }

    // Starts argv[0], a full path. False when it cannot be started at all; a program the kernel
    // refuses may also show as a start whose child ends at once with status 127.
    bool start(const std::vector<std::string>& argv)
    {
        if (argv.empty() || pid_ > 0)
            return false;
        int fds[2] = { -1, -1 };
        if (outputFile_.empty() && pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        std::vector<std::string> envStrings;
        if (ownEnvironment_)
            for (const QString& entry : environment_.toStringList())
                envStrings.push_back(entry.toStdString());
        const SpawnArrays arrays(argv, std::move(envStrings));

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (!outputFile_.empty()) {
            posix_spawn_file_actions_addopen(
                &actions, 1, outputFile_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        } else {
            posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        }
        if (!errorFile_.empty())
            posix_spawn_file_actions_addopen(
                &actions, 2, errorFile_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        if (!directory_.empty())
            posix_spawn_file_actions_addchdir_np(&actions, directory_.c_str());
        const int error = posix_spawn(&pid_, arrays.program(), &actions, nullptr, arrays.argv(),
            ownEnvironment_ ? arrays.envp() : environ);
        posix_spawn_file_actions_destroy(&actions);
        if (fds[1] >= 0)
            ::close(fds[1]);
        if (error != 0) {
            pid_ = -1;
            if (fds[0] >= 0)
                ::close(fds[0]);
            return false;
        }
        out_ = fds[0];
        return true;
    }
    bool start(const QStringList& argv)
    {
        std::vector<std::string> words;
        for (const QString& a : argv)
            words.push_back(a.toStdString());
        return start(words);
    }

    bool running()
    {
        reap();
        return pid_ > 0 && !ended_;
    }
    void signal(int sig)
    {
        if (running())
            ::kill(pid_, sig);
    }

    // A whole line of standard output has come (read without blocking).
    bool canReadLine()
    {
        drain();
        return buffer_.contains('\n');
    }
    // The next line with its newline, or what there is.
    QByteArray readLine()
    {
        drain();
        const qsizetype end = buffer_.indexOf('\n');
        const QByteArray line = end < 0 ? buffer_ : buffer_.left(end + 1);
        buffer_.remove(0, line.size());
        return line;
    }
    // Everything not read yet; all of it once the program has ended.
    QByteArray readAllOutput()
    {
        drain();
        QByteArray all;
        all.swap(buffer_);
        return all;
    }

    // Waits for the end, taking in the output meanwhile so that a full pipe cannot stall it.
    bool waitForFinished(int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (running()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            // The pipe wakes this loop on output; the end of the child is looked for every 10 ms.
            pollfd p { out_, POLLIN, 0 };
            if (out_ < 0 || ::poll(&p, 1, 10) < 0)
                ::usleep(10000);
            drain();
        }
        drain();
        return pid_ > 0;
    }
    bool exitedNormally() const { return ended_ && WIFEXITED(status_); }
    int exitCode() const { return exitedNormally() ? WEXITSTATUS(status_) : -1; }

    // Asks the program to end, then ends it.
    void stop()
    {
        if (!running())
            return;
        ::kill(pid_, SIGTERM);
        if (!waitForFinished(5000)) {
            ::kill(pid_, SIGKILL);
            waitForFinished(5000);
        }
    }

private:
    void reap()
    {
        if (pid_ <= 0 || ended_)
            return;
        int status = 0;
        pid_t got;
        do
            got = ::waitpid(pid_, &status, WNOHANG);
        while (got < 0 && errno == EINTR);
        if (got == pid_ || got < 0) {
            ended_ = true;
            status_ = got == pid_ ? status : -1;
        }
    }
    void drain()
    {
        if (out_ < 0)
            return;
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::read(out_, chunk, sizeof chunk);
            if (got > 0) {
                buffer_.append(chunk, qsizetype(got));
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got == 0) {
                ::close(out_);
                out_ = -1;
            }
            return;
        }
    }

    std::string outputFile_, errorFile_, directory_;
    QProcessEnvironment environment_;
    bool ownEnvironment_ = false;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
    int out_ = -1;
    QByteArray buffer_;
};

} // namespace testsupport

#endif
