// Figures of the Voices display: what one frame costs (the voices reader's state at the shown
// position, the rows whose picture changed, and their painting), 30 frames a second through each
// chip's example and every file of the shared collection, with the busiest named (goal: under
// 1 ms a frame); and the window's CPU while that busiest file plays on the emulated device, with
// the dock closed and then open. The emulated device plays into a paced capture device in place of
// a sound card. Offscreen unless QT_QPA_PLATFORM says otherwise (run it on an X display to count
// the window system's share of painting too).
#include "AlsaCapture.h"
#include "AppBench.h"
#include "Application.h"
#include "ConvertedVgm.h"
#include "Marlinet.h"
#include "Player.h"
#include "SharedVgm.h"
#include "TestSettings.h"
#include "VoiceState.h"
#include "VoiceSwitches.h"
#include "VoicesDisplay.h"
#include "VoicesPanel.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <numeric>
#include <unistd.h>
#include <vector>

namespace {

using appbench::cpuSeconds;
using appbench::runEventLoopFor;
using appbench::threadCpuSeconds;
using appbench::threadIds;
using Clock = std::chrono::steady_clock;

constexpr uint64_t FrameTicks = 44100 / 30;
constexpr uint64_t LongestStretch = 600 * 44100; // ten minutes of frames at most per file
constexpr int CpuSeconds = 10;
constexpr int DockWidth = 720;

struct Frames {
    double meanUs = 0, medianUs = 0, p99Us = 0, maxUs = 0;
    double cpuMeanUs = 0; // this thread's CPU time: without the wait for a window system's server
    size_t frames = 0, voices = 0;
};

double threadCpuMicroseconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// Every frame of a track's first pass as the dock shows them, one after another.
Frames measure(VoicesDisplay& display, const QByteArray& image)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(image.constData());
    const VGM::VoiceTimeline timeline(bytes, size_t(image.size()));
    const std::vector<VGM::Voice> voices = VGM::voicesOf(bytes, size_t(image.size()));
    // Names as the emulated device gives them with an FM chip or without: the rows are the same.
    display.setVoices(voices, voiceSwitches({}, voices));
    display.resize(DockWidth, display.sizeHint().height());
    QCoreApplication::processEvents();
    std::vector<VGM::VoiceState> states;
    timeline.stateAt(0, states);
    std::vector<double> us;
    const uint64_t end = std::min(std::max(timeline.firstPassEnd(), FrameTicks), LongestStretch);
    const double cpuBefore = threadCpuMicroseconds();
    for (uint64_t at = 0; at < end; at += FrameTicks) {
        const auto begin = Clock::now();
        timeline.stateAt(at, states);
        display.showStates(states);
        QCoreApplication::processEvents(); // the rows that changed are painted
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
    const double cpu = threadCpuMicroseconds() - cpuBefore;
    std::sort(us.begin(), us.end());
    Frames f;
    f.frames = us.size();
    f.cpuMeanUs = cpu / double(us.size());
    f.voices = voices.size();
    f.meanUs = std::accumulate(us.begin(), us.end(), 0.0) / double(us.size());
    f.medianUs = us[us.size() / 2];
    f.p99Us = us[us.size() * 99 / 100];
    f.maxUs = us.back();
    return f;
}

QStringList trackFiles()
{
    QStringList files;
    for (const char* name :
        { "sn76489-theme.vgm", "ay8910-theme.vgm", "ym2413-theme.vgm", "ym2612-theme.vgm" })
        files << QStringLiteral(MARLINET_SOURCE_DIR "/examples/") + QLatin1String(name);
    const std::string shared = vgmtest::sharedVgmDir();
    if (!shared.empty()) {
        QStringList found;
        QDirIterator it(QString::fromStdString(shared), { QStringLiteral("*.vgm"), QStringLiteral("*.vgz") },
            QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        found.sort();
        files << found;
    }
    return files;
}

// Percent of one core: the window's thread, and the process but the capture devices' threads.
struct Cpu {
    double gui, process;
};

Cpu cpuWhilePlaying(const QSet<QString>& harness)
{
    const QSet<QString> gui { QString::number(gettid()) };
    const double guiBefore = threadCpuSeconds(gui), harnessBefore = threadCpuSeconds(harness);
    const double processBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runEventLoopFor(CpuSeconds * 1000);
    const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const double process = (cpuSeconds() - processBefore) - (threadCpuSeconds(harness) - harnessBefore);
    return { 100 * (threadCpuSeconds(gui) - guiBefore) / seconds, 100 * process / seconds };
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    appbench::useOwnStores(home.path(), home.path() + QStringLiteral("/data"));
    const QSet<QString> before = threadIds();
    audiotest::AlsaCapture capture({ "marlinet_bench" });
    const QSet<QString> harness = threadIds() - before;
    appbench::playEmulatedOn(QStringLiteral("marlinet_bench"));
    qttest::setSetting(Marlinet::EndOfTrackKey, Marlinet::EndRepeatTrack);

    Application application(argc, argv);
    QApplication::setStyle(QStringLiteral("fusion"));

    std::printf(
        "Voices display: one frame (reader lookup, changed rows, painting), %d px wide, platform %s\n",
        DockWidth, qPrintable(QGuiApplication::platformName()));
    QString busiest;
    Frames worst;
    {
        VoicesDisplay display;
        display.show();
        const QString root = QString::fromStdString(vgmtest::sharedVgmDir());
        for (const QString& file : trackFiles()) {
            const ConvertedVgm converted = convertVgmFile(file);
            if (!converted.error.isEmpty() || converted.image.isEmpty())
                continue;
            const Frames f = measure(display, converted.image);
            const QString name = !root.isEmpty() && file.startsWith(root) ? QDir(root).relativeFilePath(file)
                                                                          : QFileInfo(file).fileName();
            std::printf("%-62s %2zu voices %6zu frames  mean %5.1f us (CPU %5.1f), median %5.1f (99%% %6.1f, "
                        "max %6.1f)\n",
                qPrintable(name), f.voices, f.frames, f.meanUs, f.cpuMeanUs, f.medianUs, f.p99Us, f.maxUs);
            // The busiest: the most work a frame on average (a short file's few frames make its
            // slowest ones the machine's hiccups more than its own).
            if (f.cpuMeanUs > worst.cpuMeanUs) {
                worst = f;
                busiest = file;
            }
        }
    }
    std::printf("\nbusiest: %s: %.1f us a frame on average (CPU %.1f us), median %.1f us (99%% within %.1f "
                "us, max %.1f us)\n",
        qPrintable(busiest), worst.meanUs, worst.cpuMeanUs, worst.medianUs, worst.p99Us, worst.maxUs);

    Player window(nullptr, application.korvelProvider());
    appbench::showUntilPainted(window);
    window.openFiles_({ busiest }, true);
    window.play(0);
    runEventLoopFor(1000);
    const Cpu closed = cpuWhilePlaying(harness);
    window.findChild<QAction*>(QStringLiteral("actionVoices"))->trigger();
    auto* panel = window.findChild<VoicesPanel*>();
    while (!panel->displayReady())
        runEventLoopFor(10);
    runEventLoopFor(1000);
    const Cpu open = cpuWhilePlaying(harness);
    std::printf("playing it, %d s each: window thread %.2f%% of a core with the dock closed, %.2f%% open; "
                "the whole player %.2f%% and %.2f%%\n",
        CpuSeconds, closed.gui, open.gui, closed.process, open.process);
    window.stop();
    return 0;
}
