// The hardware link over the simulated Korvel: what the paced single-byte transfers deliver, what
// the streaming thread costs, and how long the main thread blocks in the device operations.
#include "Korvel_Direct.h"
#include "VGMPlayer.h"

#include "KorvelSim.h"
#include "VgmBuilder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using korvelsim::Config;
using korvelsim::Record;
using korvelsim::sim;
using vgmtest::Bytes;
using vgmtest::VgmBuilder;

namespace {

// Copies the bytes, so the result stays valid after the temporary vector passed in is gone.
QByteArray toQ(const Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size()));
}

// A track far longer than the measurement, so the stream never runs dry.
Bytes longTrack(int writes, size_t pcm = 0)
{
    // Each write is followed by a wait of one sample, so 200000 writes last about 4.5 s of track
    // time. With pcm at 0 no data block is added.
    VgmBuilder b;
    b.sn76489(3579545);
    if (pcm)
        b.dataBlock(Bytes(pcm, 0x55));
    for (int i = 0; i < writes; ++i)
        b.psg(uint8_t(0x80 | (i & 0x0F))).wait(1);
    return b.end().build();
}

// Counts every thread of the process, the simulation's work included, not just the streaming
// thread.
double processCpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Summary {
    double min, median, max;
};

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty; with 15
// values the median is the eighth smallest.
Summary summarise(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return { ms.front(), ms[ms.size() / 2], ms.back() };
}

void print(const char* what, const std::vector<double>& ms)
{
    const Summary s = summarise(ms);
    std::printf("  %-34s min %7.2f ms  median %7.2f ms  max %7.2f ms\n", what, s.min, s.median, s.max);
}

void throughput()
{
    // Room and drain enough that only the pacing limits the link.
    Config c;
    c.bufferSize = 65535;
    c.drainBytesPerSecond = 1e7;
    // The simulated device is shared by the whole program, so it is configured before the player
    // starts to use it.
    sim().reset(c);
    VGMPlayer player;
    player.setVGM(toQ(longTrack(200000)), 0);
    player.start();
    QThread::msleep(200); // first offer under way
    // Rates come from the difference between two snapshots, which leaves out the start-up. The CPU
    // clock is read after this one and before the closing one, so copying the records is not
    // charged to streaming.
    const Record before = sim().record();
    const double cpuBefore = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QThread::sleep(2);
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    const double cpu = processCpuSeconds() - cpuBefore;
    const Record after = sim().record();
    // The thread must have ended before the simulation is reset and the player given another
    // track.
    player.stop();
    player.wait();

    const double transfers = double(after.transferNs.size() - before.transferNs.size()) / seconds;
    const double data = double(after.stream.size() - before.stream.size()) / seconds;
    // Starts one past the first new transfer, so both ends of each gap lie inside the window: with
    // 1000 transfers before, the first gap is between entries 1000 and 1001. With fewer than two
    // new transfers minGap keeps its starting value.
    int64_t minGap = INT64_MAX;
    for (size_t i = before.transferNs.size() + 1; i < after.transferNs.size(); ++i)
        minGap = std::min(minGap, after.transferNs[i] - after.transferNs[i - 1]);
    std::printf("streaming, buffer never full (%.1f s):\n", seconds);
    std::printf("  transfers per second            %9.0f\n", transfers);
    std::printf("  command bytes per second        %9.0f\n", data);
    std::printf("  smallest gap between transfers  %9.1f us\n", double(minGap) / 1000.0);
    std::printf("  process CPU while streaming     %9.0f %% of one core\n", 100.0 * cpu / seconds);

    // A small buffer that drains slowly: most passes find little room and only query.
    c.bufferSize = 256;
    // At this rate a full 256-byte buffer takes 128 ms to empty.
    c.drainBytesPerSecond = 2000;
    sim().reset(c);
    player.setVGM(toQ(longTrack(200000)), 0);
    player.start();
    QThread::msleep(100);
    const Record slowBefore = sim().record();
    wall.restart();
    QThread::sleep(1);
    const double slowSeconds = double(wall.nsecsElapsed()) / 1e9;
    const Record slowAfter = sim().record();
    player.stop();
    player.wait();
    std::printf("streaming, 256-byte buffer draining 2000 bytes/s (%.1f s):\n", slowSeconds);
    std::printf("  command bytes per second        %9.0f\n",
        double(slowAfter.stream.size() - slowBefore.stream.size()) / slowSeconds);
    // Each time query is counted as one pass of the streaming loop.
    std::printf("  passes (time queries) per second%9.0f\n",
        double(slowAfter.timeQueries - slowBefore.timeQueries) / slowSeconds);
}

void blocking()
{
    Config c;
    c.bufferSize = 4096;
    sim().reset(c);
    const QByteArray plain = toQ(longTrack(20000));
    const QByteArray withPcm = toQ(longTrack(20000, 20000));
    // An odd count, so the median is a single middle value.
    const int rounds = 15;
    std::vector<double> playStoppedMs, playMs, playUploadMs, pauseMs, resumeMs, stopMs, positionMs;
    QElapsedTimer t;
    {
        // The inner scope destroys the device before the figures are printed.
        Korvel_Direct device;
        // The order of the steps matters, as each leaves the device in the state the next one
        // times. The first play(...) finds it stopped because the previous round ended with
        // stop(), or because it is new.
        for (int i = 0; i < rounds; ++i) {
            t.start();
            device.play(plain, 0, 0, false);
            playStoppedMs.push_back(double(t.nsecsElapsed()) / 1e6);
            QThread::msleep(20);

            // The same call again, this time with a run in progress that has to be replaced.
            t.start();
            device.play(plain, 0, 0, false);
            playMs.push_back(double(t.nsecsElapsed()) / 1e6);
            QThread::msleep(20);

            t.start();
            // The result is dropped; just the time the call takes is wanted.
            device.position();
            positionMs.push_back(double(t.nsecsElapsed()) / 1e6);

            t.start();
            device.pause();
            pauseMs.push_back(double(t.nsecsElapsed()) / 1e6);

            t.start();
            // No sleep after pause(), so this includes whatever pause() left for the next call to
            // wait for.
            device.play();
            resumeMs.push_back(double(t.nsecsElapsed()) / 1e6);
            QThread::msleep(20);

            t.start();
            device.stop();
            stopMs.push_back(double(t.nsecsElapsed()) / 1e6);

            // A new block each round, so every play(...) below has an upload under way to end.
            device.play(withPcm, 0, 0, false);
            QThread::msleep(5);
            // The clock starts after play(...) and the 5 ms sleep, so playUploadMs holds the time
            // of stop() alone, as its printed label says.
            t.start();
            device.stop();
            playUploadMs.push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }
    std::printf(
        "main thread blocking per operation (%d rounds, 4096-byte device buffer, a reset pulse is 20 ms):\n",
        rounds);
    print("play(vgm, ...) on a stopped device", playStoppedMs);
    print("play(vgm, ...) over a playing run", playMs);
    print("position()", positionMs);
    print("pause()", pauseMs);
    print("play() right after pause()", resumeMs);
    print("stop() of a playing run", stopMs);
    print("stop() during a PCM upload", playUploadMs);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The two parts run one after the other because they share the simulated device; each resets
    // it with its own configuration first.
    throughput();
    blocking();
    return 0;
}
