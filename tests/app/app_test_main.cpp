// Test main of the desktop side: the Application object itself, offscreen, over stand-in devices
// of the direct kind, with private settings, data and runtime folders (so no test reads the
// user's playlist or reaches a running player).
#include "Application.h"
#include "FakeKorvel.h"
#include "Marlinet.h"
#include "TestSettings.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir home;
    const QByteArray base = home.path().toLocal8Bit();
    setenv("XDG_CONFIG_HOME", (base + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (base + "/data").constData(), 1);
    mkdir((base + "/runtime").constData(), 0700);
    setenv("XDG_RUNTIME_DIR", (base + "/runtime").constData(), 1);
    // No bus of the user's: tests that need one start their own.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + base + "/no-bus").constData(), 1);

    qttest::setSetting(Marlinet::OutputDeviceKey, Marlinet::KorvelDirect);
    Application::setKorvelFactory(makeFakeKorvel);
    Application app(argc, argv);
    return RUN_ALL_TESTS();
}
