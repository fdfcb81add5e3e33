// Test main of the application's tests: the Application object itself, offscreen, with a private
// settings store and two capture devices in place of sound cards. It starts with stand-in devices
// of the direct kind, so no sound stream runs unless a test asks.
#include "Application.h"
#include "FakeKorvel.h"
#include "Marlinet.h"
#include "TestSettings.h"
#include "UiAudioEnv.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir home;
    setenv("XDG_CONFIG_HOME", home.path().toLocal8Bit().constData(), 1);
    // The remembered playlist lives in the data folder: the user's own must stay untouched.
    setenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit().constData(), 1);
    uitest::captureDevices();
    // No QStandardPaths test mode: it would move the store to ~/.qttest, shared by every test process.

    qttest::setSetting(Marlinet::OutputDeviceKey, Marlinet::KorvelDirect);
    Application::setKorvelFactory(makeFakeKorvel);
    Application app(argc, argv);
    return RUN_ALL_TESTS();
}
