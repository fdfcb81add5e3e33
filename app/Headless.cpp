/*
 * Builds the player from local objects in run() and then stays in the event loop until asked to
 * end. The order of construction matters: the stop signals are blocked first, a running player
 * gets its chance to take the paths before the device is set up, and this start's own paths are
 * added last. A stop signal and a quit from the media controls both end in the finish lambda,
 * which leaves the loop. The locals then go in reverse order, so the core is destroyed before the
 * host it plays on.
 */
#include "Headless.h"

#include "CommandLine.h"
#include "KorvelHost.h"
#include "Marlinet.h"
#include "MpdService.h"
#include "Mpris.h"
#include "PlaybackCore.h"
#include "RememberedPlaylist.h"
#include "SingleInstance.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/signalfd.h>
#include <unistd.h>

namespace Headless {

namespace {

    void logText(const QString& text)
    {
        log(text.toLocal8Bit().constData());
    }

    QString deviceText()
    {
        // Reads the setting, not the device in use; every value other than KorvelDirect is
        // described as emulated.
        if (Marlinet::readOutputDevice() == Marlinet::KorvelDirect)
            return QStringLiteral("the Korvel hardware");
        return QStringLiteral("the emulated Korvel");
    }

    // SIGTERM and SIGINT as readable events. Blocked first, in every thread started after.
    class StopSignals {
    public:
        StopSignals()
        {
            sigemptyset(&mask_);
            sigaddset(&mask_, SIGTERM);
            sigaddset(&mask_, SIGINT);
            // Threads inherit the mask of the thread that creates them. One started earlier could
            // still receive SIGTERM with its default action, which ends the process before the
            // playlist is saved.
            pthread_sigmask(SIG_BLOCK, &mask_, nullptr);
            // Non-blocking, so that a read in take() with no signal waiting returns at once
            // instead of freezing the event loop.
            fd_ = signalfd(-1, &mask_, SFD_CLOEXEC | SFD_NONBLOCK);
        }
        ~StopSignals()
        {
            if (fd_ >= 0)
                ::close(fd_);
        }
        int fd() const { return fd_; }
        // The signal that came, 0 when none.
        int take() const
        {
            signalfd_siginfo info {};
            const ssize_t got = ::read(fd_, &info, sizeof info);
            return got == ssize_t(sizeof info) ? int(info.ssi_signo) : 0;
        }

    private:
        sigset_t mask_ {};
        int fd_ = -1;
    };

} // namespace

void log(const char* text)
{
    std::fprintf(stderr, "marlinet: %s\n", text);
    std::fflush(stderr);
}

int run(int argc, char** argv)
{
    // Comes before the application object, which may start threads, and outlives the notifier that
    // watches its descriptor.
    const StopSignals stopSignals;
    if (stopSignals.fd() < 0) {
        logText(QStringLiteral("cannot take SIGTERM and SIGINT: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return 1;
    }
    QCoreApplication application(argc, argv);
    const QStringList paths = CommandLine::paths(QCoreApplication::arguments());

    SingleInstance instance;
    // A status here means this start is over, so it returns before the device is set up.
    if (const std::optional<int> status = instance.becomeRunningOrHandOver(paths, logText))
        return *status;

    KorvelHost host;
    host.setupKorvel();
    PlaybackCore core(&host);
    // A message, then each line of what it sums up (the files an addition left out, and why).
    QObject::connect(&core, &PlaybackCore::message, &core, [](const QString& text, bool, const QString& details) {
        logText(text);
        for (const QString& line : details.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            logText(line);
    });
    QObject::connect(
        &core, &PlaybackCore::entryRefused, &core, [](int, const QString& path, const QString& reason) {
            logText(QStringLiteral("cannot play %1: %2").arg(path, reason));
        });
    QObject::connect(&core, &PlaybackCore::trackNote, &core, [](const QString& note) {
        if (!note.isEmpty())
            logText(note);
    });

    RememberedPlaylist remembered(&core);
    remembered.restore();

    // Playback ends before the list is saved. exit() only asks the event loop to return; the rest
    // of run() and the destructors still follow.
    const auto finish = [&core, &remembered](const QString& why) {
        logText(QStringLiteral("stopping (%1)").arg(why));
        core.stop();
        remembered.save();
        QCoreApplication::exit(0);
    };

    Mpris mpris(&core, {}, [&finish] { finish(QStringLiteral("asked to quit by the media controls")); });
    const QDBusConnection bus = QDBusConnection::sessionBus();
    QString error;
    if (!bus.isConnected())
        log("media controls (MPRIS) are off: no session bus");
    else if (!mpris.registerOn(bus, &error))
        logText(QStringLiteral("media controls (MPRIS) are off: %1").arg(error));

    QObject::connect(&instance, &SingleInstance::pathsReceived, &core,
        [&core](const QStringList& received, bool playFirst) { core.addPaths(received, playFirst); });

    MpdService service(&core, true, logText);
    service.apply();

    QSocketNotifier notifier(stopSignals.fd(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &core, [&stopSignals, &finish] {
        // Reading the signal also empties the descriptor; left unread, it would stay readable and
        // the notifier would fire again and again.
        const int taken = stopSignals.take();
        if (taken)
            finish(QString::fromLatin1(taken == SIGTERM ? "SIGTERM" : "SIGINT"));
    });

    logText(QStringLiteral("headless player started on %1, %2 entries in the playlist")
                .arg(deviceText())
                .arg(core.count()));
    // By now every listener is connected, so refusals and messages about these paths reach the
    // log.
    if (!paths.isEmpty())
        core.addPaths(paths, true);
    const int status = QCoreApplication::exec();
    log("headless player stopped");
    return status;
}

} // namespace Headless
