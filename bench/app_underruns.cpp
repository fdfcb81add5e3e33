// Underruns of the emulated device while every core of the machine is busy: plays a dense
// YM2612 + PSG track for a number of seconds (default 600) into a capture device paced like a
// sound card at the default buffer size, with one spinning thread per core beside it (or as
// many as the second argument says). Prints the
// callbacks PortAudio flagged as output underflows and the device buffers that were not rendered
// when the callback came to play them.
#include "AlsaCapture.h"
#include "AudioOutput.h"
#include "DenseTrack.h"
#include "Korvel_Emu.h"
#include "Marlinet.h"
#include "QtBytes.h"
#include "TestSettings.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    const unsigned threads
        = argc > 2 ? unsigned(std::atoi(argv[2])) : std::max(1u, std::thread::hardware_concurrency());
    QTemporaryDir home;
    setenv("XDG_CONFIG_HOME", home.path().toLocal8Bit().constData(), 1);
    setenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit().constData(), 1); // not the user's playlist
    audiotest::AlsaCapture capture({ "marlinet_bench" });
    QCoreApplication app(argc, argv);
    qttest::setSetting(Marlinet::EmulatorOutputDeviceKey, QStringLiteral("marlinet_bench"));

    AudioOutput<short>* output = AudioOutput<short>::instance();
    output->init();
    output->open("marlinet_bench", Marlinet::DefaultAudioBufferSize);
    auto* device = new Korvel_Emu();
    output->producer(device);
    output->start();

    std::atomic<bool> quit { false };
    std::vector<std::thread> load;
    for (unsigned i = 0; i < threads; ++i)
        load.emplace_back([&quit] {
            volatile unsigned long x = 0;
            while (!quit.load(std::memory_order_relaxed))
                x = x + 1;
        });

    const unsigned long before = AudioOutput<short>::outputUnderflows();
    device->play(toQByteArray(appbench::denseTrack()), 0, 0, false);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const unsigned long flagged = AudioOutput<short>::outputUnderflows() - before;
    const unsigned late = device->lateBuffers();
    const uint32_t position = device->position();
    quit = true;
    for (std::thread& t : load)
        t.join();

    output->stop();
    output->destroy();
    delete device;
    std::printf(
        "seconds %d, busy threads %zu, buffer %d frames: underflow-flagged callbacks %lu, late device "
        "buffers %u, position %.1f s, captured %.1f s\n",
        seconds, load.size(), Marlinet::DefaultAudioBufferSize, flagged, late, position / 44100.0,
        double(capture.bytes()) / audiotest::AlsaCapture::BytesPerSecond);
    return 0;
}
