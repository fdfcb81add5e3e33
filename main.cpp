#include "Application.h"
#include "Player.h"

int main(int argc, char** argv)
{
    // The application builds the device in its constructor, before any window exists.
    Application application(argc, argv);
    Player window(nullptr, &application);
    QApplication::setStyle(QStringLiteral("fusion"));
    application.setWindow(&window);
    application.showWindow();
    return QApplication::exec();
}
