#include "AlsaCapture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace audiotest {

namespace {

    // A small pipe keeps the capture close behind the callback (about 23 ms of sound).
    constexpr int PipeBytes = AlsaCapture::UnreportedFrames * 4;
    constexpr auto ReadPeriod = std::chrono::milliseconds(2);
    // Play time the reader may owe itself after oversleeping (a loaded machine), and so the most it
    // takes at once after an idle stretch.
    constexpr long MaxBurstBytes = AlsaCapture::BytesPerSecond / 10;

    std::string pcmEntry(const std::string& id, const std::string& fifo)
    {
        return id + " {\n    type file\n    slave.pcm { type null }\n    file \"" + fifo
            + "\"\n    format \"raw\"\n}\n";
    }

} // namespace

AlsaCapture::AlsaCapture(std::vector<std::string> names)
    : names_(std::move(names))
{
    char pattern[] = "/tmp/marlinet-alsa-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("AlsaCapture: mkdtemp");
        return;
    }
    dir_ = pattern;

    std::string config;
    for (size_t i = 0; i < names_.size(); ++i) {
        auto sink = std::make_unique<Sink>();
        sink->fifo = dir_ + "/pcm" + std::to_string(i) + ".fifo";
        if (mkfifo(sink->fifo.c_str(), 0600) != 0)
            std::perror("AlsaCapture: mkfifo");
        // Opened read-write so that the FIFO always has a reader and a writer's open never blocks;
        // reads are non-blocking and paced by the reader thread.
        sink->fd = ::open(sink->fifo.c_str(), O_RDWR | O_NONBLOCK);
        if (sink->fd >= 0)
            fcntl(sink->fd, F_SETPIPE_SZ, PipeBytes);
        config += pcmEntry("pcm.\"" + names_[i] + "\"", sink->fifo);
        sinks_.push_back(std::move(sink));
    }
    if (!sinks_.empty())
        config += pcmEntry("pcm.!default", sinks_.front()->fifo);

    const std::string path = dir_ + "/asound.conf";
    std::ofstream(path) << config;

    if (const char* old = std::getenv("ALSA_CONFIG_PATH")) {
        hadOldConfig_ = true;
        oldConfig_ = old;
    }
    setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
    // No JACK server exists here; do not let PortAudio's JACK host try to start one.
    setenv("JACK_NO_START_SERVER", "1", 1);

    for (auto& sink : sinks_)
        sink->reader = std::thread([this, s = sink.get()] { drain(*s); });
}

AlsaCapture::~AlsaCapture()
{
    quit_ = true;
    for (auto& sink : sinks_) {
        if (sink->reader.joinable())
            sink->reader.join();
        if (sink->fd >= 0)
            ::close(sink->fd);
        ::unlink(sink->fifo.c_str());
    }
    if (!dir_.empty()) {
        ::unlink((dir_ + "/asound.conf").c_str());
        ::rmdir(dir_.c_str());
    }
    if (hadOldConfig_)
        setenv("ALSA_CONFIG_PATH", oldConfig_.c_str(), 1);
    else
        unsetenv("ALSA_CONFIG_PATH");
}

// Token bucket: play time accrues at BytesPerSecond and is spent on what the pipe holds; unused
// time is capped, so an idle stretch does not let the next stream run ahead.
void AlsaCapture::drain(Sink& sink)
{
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    double budget = 0;
    uint8_t chunk[PipeBytes * 4];
    while (!quit_) {
        std::this_thread::sleep_for(ReadPeriod);
        const auto now = Clock::now();
        budget += std::chrono::duration<double>(now - last).count() * BytesPerSecond;
        last = now;
        budget = std::min(budget, double(MaxBurstBytes));
        // Whole frames only (4 bytes), so the stereo order never slips.
        long want = std::min<long>(long(budget) & ~3L, long(sizeof chunk));
        if (want <= 0 || sink.fd < 0)
            continue;
        const ssize_t got = ::read(sink.fd, chunk, size_t(want));
        if (got <= 0)
            continue;
        budget -= double(got);
        std::lock_guard<std::mutex> lock(sink.mutex);
        sink.data.insert(sink.data.end(), chunk, chunk + got);
    }
}

std::vector<int16_t> AlsaCapture::samples(size_t index) const
{
    std::vector<int16_t> out;
    if (index >= sinks_.size())
        return out;
    const Sink& sink = *sinks_[index];
    std::lock_guard<std::mutex> lock(sink.mutex);
    out.resize(sink.data.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = int16_t(uint16_t(sink.data[2 * i]) | uint16_t(sink.data[2 * i + 1]) << 8);
    return out;
}

size_t AlsaCapture::bytes(size_t index) const
{
    if (index >= sinks_.size())
        return 0;
    std::lock_guard<std::mutex> lock(sinks_[index]->mutex);
    return sinks_[index]->data.size();
}

void AlsaCapture::clear(size_t index)
{
    if (index >= sinks_.size())
        return;
    std::lock_guard<std::mutex> lock(sinks_[index]->mutex);
    sinks_[index]->data.clear();
}

} // namespace audiotest
