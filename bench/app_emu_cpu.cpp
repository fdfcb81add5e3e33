// CPU cost of the emulated device. First the device alone (worker plus the callback's next(),
// driven as fast as it goes, no sound card) per second of playback for each example tune; then the
// whole path in real time (PortAudio on the capture card of the tests) while playing, paused,
// stopped and idle, next to the cost of the running stream without any producer.
// Prints percentages of one core.
#include "AlsaCapture.h"
#include "AudioOutput.h"
#include "Korvel_Emu.h"
#include "Marlinet.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

double cpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

std::string examplesDir()
{
    std::string here = __FILE__;
    return here.substr(0, here.rfind("/bench/")) + "/examples/";
}

QByteArray readFile(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const char* const Tunes[]
    = { "sn76489-theme.vgm", "ay8910-theme.vgm", "ym2413-theme.vgm", "ym2612-theme.vgm" };

// The device alone: up to `seconds` of playback (less when the tune ends without loop) pulled in
// default-sized callbacks, the position queried every 32 callbacks as the window would.
void deviceAlone(double seconds)
{
    std::printf("device alone (worker + next), up to %g s of playback each, 1024-frame buffers:\n", seconds);
    for (const char* name : Tunes) {
        const QByteArray song = readFile(examplesDir() + name);
        if (song.isEmpty()) {
            std::printf("  %-20s missing\n", name);
            continue;
        }
        Korvel_Emu device;
        device.play(song, 0, 0, false);
        const long most = long(seconds * 44100 / 1024);
        const double begin = cpuSeconds();
        const auto wallBegin = std::chrono::steady_clock::now();
        long callbacks = 0;
        while (callbacks < most && device.isPlaying()) {
            device.next(2048);
            if (++callbacks % 32 == 0)
                device.position();
        }
        const double cpu = cpuSeconds() - begin;
        const double wall
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBegin).count();
        const double played = callbacks * 1024 / 44100.0;
        std::printf("  %-20s %6.2f %% of a core per second of playback (%.0fx real time, %.1f s played)\n",
            name, 100 * cpu / played, played / wall, played);
    }
}

double measure(double seconds)
{
    const double begin = cpuSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return 100 * (cpuSeconds() - begin) / seconds;
}

// The whole path at the card's pace.
void realTime(double seconds)
{
    audiotest::AlsaCapture card({ "marlinet_capture" });
    AudioOutput<short>* output = AudioOutput<short>::instance();
    output->init();
    output->open("marlinet_capture", Marlinet::DefaultAudioBufferSize);
    output->start();
    if (!output->isStarted()) {
        std::printf("real time: no stream (%s)\n", Pa_GetErrorText(output->lastError()));
        output->destroy();
        return;
    }
    std::printf("whole path in real time (PortAudio, ALSA capture card), process CPU over %g s:\n", seconds);
    std::printf("  %-36s %6.2f %%\n", "stream without producer (baseline)", measure(seconds));

    output->stop();
    Korvel_Emu* device = new Korvel_Emu();
    output->producer(device);
    output->start();
    std::printf("  %-36s %6.2f %%\n", "idle device (nothing loaded)", measure(seconds));
    const QByteArray song = readFile(examplesDir() + "ym2612-theme.vgm");
    device->play(song, 0, 0, false);
    std::printf("  %-36s %6.2f %%\n", "playing ym2612-theme.vgm", measure(seconds));
    device->pause();
    std::printf("  %-36s %6.2f %%\n", "paused", measure(seconds));
    device->play();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    device->stop();
    std::printf("  %-36s %6.2f %%\n", "stopped", measure(seconds));

    output->stop();
    output->destroy();
    delete device;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir configHome; // a private settings store: defaults everywhere
    setenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit().constData(), 1);
    setenv("XDG_DATA_HOME", (configHome.path() + QStringLiteral("/data")).toLocal8Bit().constData(), 1); // not the user's playlist
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
    deviceAlone(seconds);
    realTime(5);
    return 0;
}
