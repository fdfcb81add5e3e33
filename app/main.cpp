#include "Application.h"
#include "CommandLine.h"
#include "Headless.h"
#include "Marlinet.h"
#include "MpdService.h"
#include "Mpris.h"
#include "PlaybackCore.h"
#include "Player.h"
#include "RememberedPlaylist.h"
#include "ServerPassword.h"
#include "SingleInstance.h"

#include <QDBusConnection>
#include <QIcon>

#include <cstdio>

namespace {

void warn(const QString& text)
{
    std::fprintf(stderr, "marlinet: %s\n", text.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv)
{
    // The window icon lives in the user-interface library, whose resources a static link must start.
    Q_INIT_RESOURCE(marlinet);
    QCoreApplication::setOrganizationName(Marlinet::Organization);
    QCoreApplication::setApplicationName(Marlinet::Application);
    QCoreApplication::setApplicationVersion(QStringLiteral(MARLINET_VERSION));
    if (const std::optional<int> status = CommandLine::answerInformationOptions(argc, argv))
        return *status;
    if (CommandLine::hasOption(argc, argv, "server-password")) {
        QCoreApplication application(argc, argv);
        return ServerPassword::setFromStandardInput();
    }
    // Before anything that could need a display or start a thread.
    if (CommandLine::hasOption(argc, argv, "headless"))
        return Headless::run(argc, argv);

    // The device waits until this start knows that it is the one that plays.
    Application application(argc, argv, false);
    const QStringList paths = CommandLine::paths(QCoreApplication::arguments());

    SingleInstance instance;
    if (const std::optional<int> status = instance.becomeRunningOrHandOver(paths, warn))
        return *status;

    application.setupKorvel();
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/marlinet-48.png"));
    icon.addFile(QStringLiteral(":/icons/marlinet-256.png"));
    QApplication::setWindowIcon(icon);

    // The one player: the window, the media controls, the remembered playlist and other starts all
    // drive it. It goes last: the others read it until they go.
    PlaybackCore core(application.korvelProvider());
    Player window(nullptr, &core);
    QApplication::setStyle(QStringLiteral("fusion"));

    RememberedPlaylist remembered(&core);
    remembered.restore();
    Mpris mpris(&window);
    QString error;
    if (!mpris.registerOn(QDBusConnection::sessionBus(), &error))
        warn(QStringLiteral("media controls (MPRIS) are off: %1").arg(error));

    QObject::connect(&instance, &SingleInstance::pathsReceived, &window,
        [&core, &window](const QStringList& received, bool playFirst) {
            core.addPaths(received, playFirst);
            window.show();
            window.raise();
            window.activateWindow();
        });
    // MPD clients drive the same core, when the settings say the window serves them.
    MpdService service(&core, false, [](const QString& text) { warn(text); });
    service.apply();

    if (!paths.isEmpty())
        core.addPaths(paths, true);
    window.show();
    return QApplication::exec();
}
