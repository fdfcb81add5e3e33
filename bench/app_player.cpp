// Figures of the application: start-up to the first shown window, Open Folder of 10,000 VGM
// files until the table shows them (goal: under 2 s), and the idle CPU of the running player while
// stopped and while paused, with the end-of-track choice set to play the next entry, and of the
// window's own thread while a track plays (goal: under 1% of a core). The emulated device plays
// into a paced capture device in place of a sound card.
#include "AlsaCapture.h"
#include "AppBench.h"
#include "Application.h"
#include "Marlinet.h"
#include "Player.h"
#include "TestSettings.h"
#include "VgmBuilder.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QSet>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

using appbench::cpuSeconds;
using appbench::runEventLoopFor;
using appbench::threadCpuSeconds;
using appbench::threadIds;

constexpr int FolderSize = 10000;
constexpr int IdleSeconds = 5;

// The capture devices' reader threads stand in for the sound card; their work is not the player's.
QSet<QString> harnessThreads;

// Percent of one core used by the player (the process without the capture threads) while the
// event loop idles.
double idleCpuPercent()
{
    const double cpu = cpuSeconds();
    const double harness = threadCpuSeconds(harnessThreads);
    QElapsedTimer wall;
    wall.start();
    runEventLoopFor(IdleSeconds * 1000);
    const double used = (cpuSeconds() - cpu) - (threadCpuSeconds(harnessThreads) - harness);
    return 100.0 * used / (static_cast<double>(wall.nsecsElapsed()) / 1e9);
}

void writeFolder(const QString& dir)
{
    for (int i = 0; i < FolderSize; ++i) {
        vgmtest::VgmBuilder builder;
        builder.sn76489(3579545).psg(0x9F).wait(44100u * static_cast<uint32_t>(1 + i % 300)).end();
        vgmtest::Gd3Tag tag;
        tag.titleEn = QStringLiteral("Track %1").arg(i).toStdU16String();
        tag.gameEn = u"Benchmark Game";
        tag.authorEn = u"Nobody";
        builder.gd3(tag);
        builder.save(
            QDir(dir).filePath(QStringLiteral("track%1.vgm").arg(i, 5, 10, QLatin1Char('0'))).toStdString());
    }
}

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer startup;
    startup.start();

    QTemporaryDir home;
    appbench::useOwnStores(home.path(), home.path() + QStringLiteral("/data"));
    const QSet<QString> before = threadIds();
    audiotest::AlsaCapture capture({ "marlinet_bench" });
    harnessThreads = threadIds() - before;
    appbench::playEmulatedOn(QStringLiteral("marlinet_bench"));
    qttest::setSetting(Marlinet::EndOfTrackKey, Marlinet::EndNext);

    Application application(argc, argv);
    Player window(nullptr, application.korvelProvider());
    QApplication::setStyle(QStringLiteral("fusion"));
    appbench::showUntilPainted(window);
    std::printf("startup_to_first_window_ms %.1f\n", static_cast<double>(startup.nsecsElapsed()) / 1e6);

    std::printf("idle_cpu_stopped_percent %.2f\n", idleCpuPercent());

    QTemporaryDir folder;
    writeFolder(folder.path());
    auto* table = window.findChild<QTableView*>(QStringLiteral("playlistTableView"));
    QElapsedTimer open;
    open.start();
    window.openFiles_(Player::folderEntries(folder.path()), true);
    QCoreApplication::processEvents(); // let the view lay out and paint the new rows
    table->viewport()->repaint();
    const double openMs = static_cast<double>(open.nsecsElapsed()) / 1e6;
    std::printf("open_folder_10000_ms %.1f (rows %d)\n", openMs, table->model()->rowCount());

    window.play(0);
    runEventLoopFor(500);
    {
        // The window's thread alone: the engine's worker and the audio thread are the device's.
        const QSet<QString> gui { QString::number(gettid()) };
        const double cpu = threadCpuSeconds(gui);
        QElapsedTimer wall;
        wall.start();
        runEventLoopFor(IdleSeconds * 1000);
        std::printf("gui_thread_cpu_playing_percent %.2f\n",
            100.0 * (threadCpuSeconds(gui) - cpu) / (static_cast<double>(wall.nsecsElapsed()) / 1e9));
    }
    window.playPause();
    std::printf("idle_cpu_paused_percent %.2f\n", idleCpuPercent());
    window.stop();
    return 0;
}
