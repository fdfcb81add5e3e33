// What the application benchmarks share: their own stores, CPU clocks of the process and of some of its threads,
// an event loop run for a while, and a window shown until it has painted.
#ifndef MARLINET_BENCH_APP_BENCH_H
#define MARLINET_BENCH_APP_BENCH_H

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "Marlinet.h"
#include "TestSettings.h"

#include <cstdlib>
#include <ctime>

namespace appbench {

// Keeps the run off the user's settings and remembered playlist, and off a real display unless
// one is asked for.
inline void useOwnStores(const QString& configHome, const QString& dataHome)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_CONFIG_HOME", configHome.toLocal8Bit().constData(), 1);
    setenv("XDG_DATA_HOME", dataHome.toLocal8Bit().constData(), 1);
}

// The settings that make the program play through the emulated device into a capture device.
inline void playEmulatedOn(const QString& captureDevice)
{
    qttest::setSetting(Marlinet::OutputDeviceKey, Marlinet::Emulator);
    qttest::setSetting(Marlinet::EmulatorOutputDeviceKey, captureDevice);
}

inline double cpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

inline QSet<QString> threadIds()
{
    const QStringList ids
        = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return QSet<QString>(ids.begin(), ids.end());
}

// CPU time of some threads of this process (the kernel's per-thread run time, in nanoseconds).
inline double threadCpuSeconds(const QSet<QString>& ids)
{
    double total = 0;
    for (const QString& id : ids) {
        QFile file(QStringLiteral("/proc/self/task/%1/schedstat").arg(id));
        if (file.open(QIODevice::ReadOnly))
            total += file.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return total;
}

inline void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Notes the first paint of the widget it watches while it lives.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget& widget)
        : widget_(widget)
    {
        widget_.installEventFilter(this);
    }
    ~PaintWatch() override { widget_.removeEventFilter(this); }
    // Runs the event loop until the widget has painted.
    void waitForPaint()
    {
        while (!painted_)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted_ = true;
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& widget_;
    bool painted_ = false;
};

// Shows the window and returns once it has painted for the first time.
inline void showUntilPainted(QWidget& window)
{
    PaintWatch watch(window);
    window.show();
    watch.waitForPaint();
}

// Returns once the widget has painted what the changes made so far leave.
inline void untilPainted(QWidget& widget)
{
    PaintWatch watch(widget);
    widget.update();
    watch.waitForPaint();
}

} // namespace appbench

#endif
