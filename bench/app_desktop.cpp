// Figures of the desktop side: start-up to the first painted window with a remembered playlist of
// 10,000 entries (goal: under 300 ms), the size of that playlist file, and the idle CPU of the
// stopped player with its media-player interface on a session bus (a private daemon started here).
// The start-up follows the program's own order: device, window, remembered playlist, MPRIS, show.
// The emulated device plays into a paced capture device in place of a sound card.
#include "AlsaCapture.h"
#include "AppBench.h"
#include "Application.h"
#include "Marlinet.h"
#include "Mpris.h"
#include "Player.h"
#include "RememberedPlaylist.h"
#include "TestSettings.h"

#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

using appbench::cpuSeconds;
using appbench::runEventLoopFor;
using appbench::threadCpuSeconds;
using appbench::threadIds;

constexpr int Entries = 10000;
constexpr int IdleSeconds = 10;

// A playlist as a listener's might look: long folder names, tags on every entry.
QByteArray rememberedPlaylist()
{
    RememberedPlaylist::Contents contents;
    contents.current = Entries / 2;
    for (int i = 0; i < Entries; ++i) {
        const QString game = QStringLiteral("Game Number %1 (Mega Drive)").arg(i / 20);
        PlaylistItem item(QStringLiteral("/home/listener/Music/VGM/%1/%2 Stage Theme.vgm")
                              .arg(game)
                              .arg(i % 20 + 1, 2, 10, QLatin1Char('0')),
            QStringLiteral("Stage %1 Theme").arg(i % 20 + 1), QStringLiteral("Composer Name"), game,
            60 + i % 240, QStringLiteral("Sega Mega Drive / Genesis"),
            { QStringLiteral("SN76489"), QStringLiteral("YM2612") });
        // Tags with Japanese texts too, as most from that console have.
        item.setOtherLanguage(PlaylistItem::Language::English,
            { QString::fromUtf8("\xE3\x82\xB9\xE3\x83\x86\xE3\x83\xBC\xE3\x82\xB8 %1").arg(i % 20 + 1),
                QString::fromUtf8("\xE4\xBD\x9C\xE6\x9B\xB2\xE5\xAE\xB6"),
                QString::fromUtf8("\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0 %1").arg(i / 20),
                QString::fromUtf8(
                    "\xE3\x83\xA1\xE3\x82\xAC\xE3\x83\x89\xE3\x83\xA9\xE3\x82\xA4\xE3\x83\x96") });
        contents.entries.append(std::move(item));
    }
    return RememberedPlaylist::encode(contents);
}

// Milliseconds since this process was started (the kernel counts in clock ticks, 10 ms here), so
// the figure includes loading the program and its libraries.
double msSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // Field 22 (starttime); the fields after the command name, which ends in ')', start at 3.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    const double started = fields.at(19).toDouble() / static_cast<double>(sysconf(_SC_CLK_TCK));
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 - started) * 1000.0;
}

double ms(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    const double beforeMain = msSinceProcessStart();
    QTemporaryDir home;
    appbench::useOwnStores(home.filePath(QStringLiteral("config")), home.path() + QStringLiteral("/data"));
    const QSet<QString> before = threadIds();
    audiotest::AlsaCapture capture({ "marlinet_bench" });
    const QSet<QString> harness = threadIds() - before;
    appbench::playEmulatedOn(QStringLiteral("marlinet_bench"));
    // The entries were remembered in English: every one switches language at start-up.
    qttest::setSetting(Marlinet::TitleLanguageKey, Marlinet::TitlesOriginal);

    const QString file = home.filePath(QStringLiteral("playlist.json"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(rememberedPlaylist()) < 0)
            return 1;
    }

    QElapsedTimer startup;
    startup.start();
    Application application(argc, argv);
    const double deviceMs = ms(startup);
    Player window(nullptr, application.korvelProvider());
    QApplication::setStyle(QStringLiteral("fusion"));
    QElapsedTimer restoring;
    restoring.start();
    RememberedPlaylist remembered(&window, file);
    remembered.restore();
    const double restoreMs = ms(restoring);
    Mpris mpris(&window);
    mpris.registerOn(QDBusConnection::sessionBus());
    appbench::showUntilPainted(window);
    std::printf(
        "startup_to_first_paint_10000_entries_ms %.1f (device %.1f, restoring the playlist %.1f; rows %d), "
        "plus %.0f for loading the program before main\n",
        ms(startup), deviceMs, restoreMs, static_cast<int>(window.entries().size()), beforeMain);
    std::printf("playlist_file_10000_entries_bytes %lld\n", static_cast<long long>(QFileInfo(file).size()));

    QElapsedTimer saving;
    saving.start();
    window.next(); // a change: the entries are encoded once, the whole file written
    remembered.save();
    std::printf("playlist_first_save_10000_entries_ms %.1f\n", ms(saving));
    saving.restart();
    window.next(); // the next track: only the current entry changed
    remembered.save();
    std::printf("playlist_save_on_track_change_10000_entries_ms %.1f\n", ms(saving));
    window.stop();

    // The stopped player on a bus of its own, with nothing happening.
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        std::printf("idle_cpu_mpris_percent skipped (no dbus-daemon)\n");
        return 0;
    }
    QProcess bus;
    bus.start(daemon,
        { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
            QStringLiteral("--print-address=1") });
    if (!bus.waitForReadyRead(10000))
        return 1;
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    Mpris onBus(&window);
    if (!onBus.registerOn(QDBusConnection::connectToBus(address, QStringLiteral("bench")))) {
        std::printf("idle_cpu_mpris_percent skipped (could not register)\n");
        return 1;
    }
    runEventLoopFor(1000);
    const double cpu = cpuSeconds();
    const double harnessCpu = threadCpuSeconds(harness);
    QElapsedTimer wall;
    wall.start();
    runEventLoopFor(IdleSeconds * 1000);
    const double used = (cpuSeconds() - cpu) - (threadCpuSeconds(harness) - harnessCpu);
    std::printf(
        "idle_cpu_mpris_percent %.2f (stopped, %d s)\n", 100.0 * used / (ms(wall) / 1000.0), IdleSeconds);
    QDBusConnection::disconnectFromBus(QStringLiteral("bench"));
    bus.terminate();
    bus.waitForFinished(5000);
    return 0;
}
