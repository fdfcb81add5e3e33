// A main window over stand-in devices, with handles on the widgets the tests look at.
#ifndef PLAYER_TEST_SUPPORT_H
#define PLAYER_TEST_SUPPORT_H

#include "Application.h"
#include "FakeKorvel.h"
#include "Marlinet.h"
#include "Player.h"
#include "TestSettings.h"
#include "UiTestFiles.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <ostream>

// Builds a fresh window over a fake device for each test, then lets the test drive it and read
// back what it shows. SetUp clears the settings, picks the direct output and sets up the device
// before the window takes its provider. Tests generate files with addEntries, act through the
// widgets, and compare the device's recorded calls and last image with those files.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qttest::clearSettings();
        qttest::setSetting(Marlinet::OutputDeviceKey, Marlinet::KorvelDirect);
        testApplication()->setupKorvel();
        window = std::make_unique<Player>(nullptr, testApplication()->korvelProvider());
    }
    void TearDown() override { window.reset(); }

    // Looked up anew at each call, because saving the settings replaces the device and a kept
    // pointer would dangle.
    FakeKorvel* device() const { return currentFake(); }
    template <typename T> T* widget(const char* name) const
    {
        // Null when the name or the type does not match; the check below records a failure but
        // does not end the test.
        T* w = window->findChild<T*>(QLatin1String(name));
        EXPECT_NE(nullptr, w) << name;
        return w;
    }
    QToolButton* button(const char* name) const { return widget<QToolButton>(name); }
    QTableView* table() const { return widget<QTableView>("playlistTableView"); }
    QLabel* label() const { return widget<QLabel>("positionLabel"); }
    QSlider* slider() const { return widget<QSlider>("seekSlider"); }
    bool timerRunning() const { return widget<QTimer>("frameTimer")->isActive(); }
    int rows() const { return table()->model()->rowCount(); }
    QString titleOfRow(int row) const { return table()->model()->index(row, 0).data().toString(); }

    bool playButtonShows(QStyle::StandardPixmap icon) const
    {
        QToolButton* play = button("playButton");
        // QIcon has no equality operator, so the rendered pixels are compared.
        return play->icon().pixmap(16).toImage() == play->style()->standardIcon(icon).pixmap(16).toImage();
    }

    // n VGM entries titled "t0".."t<n-1>", entry i lasting i + 1 seconds.
    QStringList addEntries(int n)
    {
        QStringList paths;
        for (int i = 0; i < n; ++i)
            paths << uitest::writeVgm(
                dir.filePath(QStringLiteral("e%1.vgm").arg(i)), QStringLiteral("t%1").arg(i), i + 1);
        window->openFiles_(paths, false);
        return paths;
    }
    // The entry whose image the device got last, by comparing with the files.
    int startedEntry(const QStringList& paths) const
    {
        // Title and length differ per entry, so files from one addEntries call cannot be mistaken
        // for each other.
        for (int i = 0; i < paths.size(); ++i)
            if (device()->lastVgm == uitest::readBytes(paths[i]))
                return i;
        return -1;
    }
    // A seek that restarts the device counts too, as in play(110250,0,1); clearing calls sets the
    // count back to 0.
    int playCalls() const { return device()->calls.filter(QStringLiteral("play(")).size(); }

    QTemporaryDir dir;
    std::unique_ptr<Player> window;
};

#endif
