#include "OutputFile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace render {

namespace {

    std::string errorText(int code)
    {
        return std::strerror(code);
    }

    // The temporary file being written, for a signal that ends the program in the middle of a
    // render: Ctrl+C must not leave gigabytes behind in a hidden file.
    char pendingTemporary[PATH_MAX + 32];
    volatile sig_atomic_t havePending = 0;

    extern "C" void removePendingAndEnd(int sig)
    {
        if (havePending)
            ::unlink(pendingTemporary);
        ::signal(sig, SIG_DFL);
        ::raise(sig);
    }

    void watchTemporary(const std::string& path)
    {
        if (path.size() >= sizeof pendingTemporary)
            return;
        std::memcpy(pendingTemporary, path.c_str(), path.size() + 1);
        havePending = 1;
        // Only where the signal would end the program anyway (not under nohup, not in a host
        // program that handles it).
        for (int sig : { SIGINT, SIGTERM, SIGHUP }) {
            struct sigaction old { };
            if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL)
                continue;
            struct sigaction action { };
            action.sa_handler = removePendingAndEnd;
            sigemptyset(&action.sa_mask);
            ::sigaction(sig, &action, nullptr);
        }
    }

} // namespace

bool readInputFile(const std::string& path, std::vector<uint8_t>& out, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errorText(errno);
        return false;
    }
    struct stat info { };
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? errorText(EISDIR) : "not a regular file";
        ::close(fd);
        return false;
    }
    // The size may be unknown (files of /proc say 0): read to the end, within the limit.
    out.clear();
    try {
        uint8_t chunk[1 << 16];
        for (;;) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                error = errorText(errno);
                ::close(fd);
                return false;
            }
            if (got == 0)
                break;
            if (out.size() + size_t(got) > MaxInputBytes) {
                error = "too large to render (more than " + std::to_string(MaxInputBytes >> 20) + " MiB)";
                ::close(fd);
                return false;
            }
            out.insert(out.end(), chunk, chunk + got);
        }
    } catch (const std::bad_alloc&) {
        ::close(fd);
        error = "Out of memory";
        return false;
    }
    ::close(fd);
    return true;
}

OutputFile::~OutputFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!temporary_.empty()) {
        havePending = 0;
        ::unlink(temporary_.c_str());
    }
}

bool OutputFile::open(const std::string& target, const std::string& input, std::string& error)
{
    struct stat out { };
    struct stat in { };
    const bool exists = ::stat(target.c_str(), &out) == 0;
    if (exists && ::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
        error = "would overwrite the input file";
        return false;
    }
    if (exists && S_ISDIR(out.st_mode)) {
        error = errorText(EISDIR);
        return false;
    }
    if (exists && !S_ISREG(out.st_mode)) {
        fd_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) {
            error = errorText(errno);
            return false;
        }
        return true;
    }

    // Through a link to the file it names, so the link stays a link.
    final_ = target;
    if (exists) {
        char resolved[PATH_MAX];
        if (::realpath(target.c_str(), resolved))
            final_ = resolved;
    }
    const size_t slash = final_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : final_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? final_ : final_.substr(slash + 1);
    std::string pattern = folder + "." + name + ".XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error = errorText(errno);
        return false;
    }
    temporary_ = pattern;
    watchTemporary(temporary_);
    // mkostemp makes the file private; the result gets the mode a new file would have.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, exists ? out.st_mode & 07777 : 0666 & ~mask);
    return true;
}

bool OutputFile::write(const void* data, size_t size, std::string& error)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t done = ::write(fd_, p, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            error = errorText(done < 0 ? errno : EIO);
            return false;
        }
        p += done;
        size -= size_t(done);
    }
    return true;
}

bool OutputFile::commit(std::string& error)
{
    // A full disk may only show when the data reach it.
    if (!temporary_.empty() && ::fsync(fd_) != 0) {
        error = errorText(errno);
        return false;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        error = errorText(errno);
        return false;
    }
    if (temporary_.empty())
        return true;
    if (::rename(temporary_.c_str(), final_.c_str()) != 0) {
        error = errorText(errno);
        return false;
    }
    havePending = 0;
    temporary_.clear();
    return true;
}

} // namespace render
