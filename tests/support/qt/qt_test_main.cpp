// Test main for the Qt side: one QApplication for the whole run, offscreen, with a private
// settings store (a fresh XDG_CONFIG_HOME) so that no test reads or writes the user's settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir configHome;
    // Not QStandardPaths' test mode: that folder (~/.qttest) is shared by every test process,
    // so tests running in parallel would see each other's settings.
    setenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit().constData(), 1);
    // Nor may they see or change the user's remembered playlist, kept in the data folder.
    setenv("XDG_DATA_HOME", (configHome.path() + QStringLiteral("/data")).toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
