#include "Application.h"
#include "Player.h"

#include <QIcon>

int main(int argc, char** argv)
{
    // The window icon lives in the user-interface library, whose resources a static link must start.
    Q_INIT_RESOURCE(marlinet);

    // The application builds the device in its constructor, before any window exists.
    Application application(argc, argv);
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/marlinet-48.png"));
    icon.addFile(QStringLiteral(":/icons/marlinet-256.png"));
    QApplication::setWindowIcon(icon);

    Player window(nullptr, &application);
    QApplication::setStyle(QStringLiteral("fusion"));
    application.setWindow(&window);
    application.showWindow();
    return QApplication::exec();
}
