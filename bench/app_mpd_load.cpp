// The MPD server under load while the emulated device plays into a capture card paced like a sound
// card: first the track plays for a number of seconds (default 60) with no client, then as long again
// with 50 clients waiting in idle and one polling status 100 times a second. Prints, for both, the
// callbacks PortAudio flagged as underflows, the device buffers that were late, the process's CPU
// time and its resident memory (at the start and the end of the load, and the most seen), and the
// round trip of status (median, 99th percentile, worst).
//   bench_app_mpd_load [SECONDS] [IDLE_CLIENTS]
#include "AlsaCapture.h"
#include "AppBench.h"
#include "AudioOutput.h"
#include "DenseTrack.h"
#include "KorvelHost.h"
#include "Korvel_Emu.h"
#include "Marlinet.h"
#include "MpdServer.h"
#include "PlaybackCore.h"
#include "TestSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Reads until a line "OK" (or an ACK) ends the answer; false when the connection ends.
bool readAnswer(int fd, std::string& pending)
{
    char chunk[4096];
    for (;;) {
        const size_t ok = pending.find("OK\n");
        if (ok != std::string::npos && (ok == 0 || pending[ok - 1] == '\n')) {
            pending.erase(0, ok + 3);
            return true;
        }
        if (pending.find("ACK ") != std::string::npos)
            return false;
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0)
            return false;
        pending.append(chunk, size_t(got));
    }
}

struct Phase {
    unsigned long underflows = 0;
    unsigned late = 0;
    double cpu = 0;
    long rssStart = 0, rssEnd = 0, rssMax = 0;
};

// Plays for `seconds` while the event loop serves; samples memory once a second. What the card
// captured is dropped each second, so the memory counted is the player's.
Phase measure(Korvel_Emu* device, audiotest::AlsaCapture& capture, int seconds)
{
    Phase p;
    const unsigned long underflows = AudioOutput<short>::outputUnderflows();
    const unsigned late = device->lateBuffers();
    const double cpu = appbench::cpuSeconds();
    p.rssStart = p.rssMax = residentKiB();
    for (int s = 0; s < seconds; ++s) {
        appbench::runEventLoopFor(1000);
        capture.clear();
        p.rssMax = std::max(p.rssMax, residentKiB());
    }
    p.rssEnd = residentKiB();
    p.underflows = AudioOutput<short>::outputUnderflows() - underflows;
    p.late = device->lateBuffers() - late;
    p.cpu = appbench::cpuSeconds() - cpu;
    return p;
}

void print(const char* name, const Phase& p, int seconds)
{
    std::printf("%-22s underflow-flagged callbacks %lu, late device buffers %u, CPU %.1f %% of a core, "
                "RSS %ld -> %ld KiB (most %ld)\n",
        name, p.underflows, p.late, 100.0 * p.cpu / seconds, p.rssStart, p.rssEnd, p.rssMax);
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int idleClients = argc > 2 ? std::max(0, std::atoi(argv[2])) : 50;
    QTemporaryDir home;
    appbench::useOwnStores(home.filePath(QStringLiteral("config")), home.filePath(QStringLiteral("data")));
    audiotest::AlsaCapture capture({ "marlinet_bench" });
    QCoreApplication app(argc, argv);
    appbench::playEmulatedOn(QStringLiteral("marlinet_bench"));

    KorvelHost host;
    host.setupKorvel();
    auto* device = qobject_cast<Korvel_Emu*>(host.korvel());
    if (!device) {
        std::fprintf(stderr, "the emulated device did not start\n");
        return 1;
    }
    PlaybackCore core(&host);
    const QString track = home.filePath(QStringLiteral("dense.vgm"));
    if (!vgmtest::writeFile(QFile::encodeName(track).toStdString(), appbench::denseTrack())) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(track));
        return 1;
    }
    core.addFiles({ track }, false);
    MpdServer::Config config;
    config.port = 0;
    config.musicFolder = home.path();
    config.playlistsFolder = home.filePath(QStringLiteral("playlists"));
    MpdServer server(&core, config);
    QStringList problems;
    if (!server.listen(&problems)) {
        std::fprintf(stderr, "the server did not start: %s\n",
            problems.join(QStringLiteral("; ")).toLocal8Bit().constData());
        return 1;
    }
    const quint16 port = quint16(server.endpoints().value(0).section(QLatin1Char(':'), -1).toUInt());
    core.play(0);
    appbench::runEventLoopFor(2000); // the start of the track and the output settle
    capture.clear();

    const Phase quiet = measure(device, capture, seconds);

    std::atomic<bool> stop { false };
    std::atomic<bool> finished { false };
    std::vector<double> roundTrips;
    std::thread clients([&] {
        std::vector<int> idle;
        std::string pending;
        for (int i = 0; i < idleClients; ++i) {
            const int fd = connectTo(port);
            if (fd < 0)
                break;
            pending.clear();
            char greeting[64];
            if (::read(fd, greeting, sizeof greeting) <= 0 || ::write(fd, "idle\n", 5) != 5) {
                ::close(fd);
                break;
            }
            idle.push_back(fd);
        }
        const int poller = connectTo(port);
        char greeting[64];
        if (poller < 0 || ::read(poller, greeting, sizeof greeting) <= 0) {
            finished = true;
            return;
        }
        pending.clear();
        auto next = Clock::now();
        while (!stop) {
            const auto sent = Clock::now();
            if (::write(poller, "status\n", 7) != 7 || !readAnswer(poller, pending))
                break;
            roundTrips.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
        ::close(poller);
        for (int fd : idle)
            ::close(fd);
        finished = true;
    });
    appbench::runEventLoopFor(500); // the clients are in
    const int connected = server.clientCount();
    const Phase loaded = measure(device, capture, seconds);
    // The poller may wait for an answer only the event loop gives: it runs until the clients are done.
    stop = true;
    std::atomic<bool> joined { false };
    while (!joined) {
        appbench::runEventLoopFor(20);
        joined = finished.load();
    }
    clients.join();
    core.stop();

    std::sort(roundTrips.begin(), roundTrips.end());
    const auto at = [&](double q) {
        return roundTrips.empty() ? 0.0 : roundTrips[size_t(q * double(roundTrips.size() - 1))];
    };
    std::printf("seconds %d each, clients in idle %d (connected %d), buffer %d frames\n", seconds,
        idleClients, connected, Marlinet::DefaultAudioBufferSize);
    print("playing, no client:", quiet, seconds);
    print("playing, under load:", loaded, seconds);
    std::printf("status round trip: %zu answers, median %.3f ms, 99th percentile %.3f ms, worst %.3f ms\n",
        roundTrips.size(), at(0.5), at(0.99), roundTrips.empty() ? 0.0 : roundTrips.back());
    return 0;
}
