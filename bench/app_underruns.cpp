// Underruns of the emulated device while every core of the machine is busy: plays a dense
// YM2612 + PSG track for a number of seconds (default 600) into a capture device paced like a
// sound card at the default buffer size, with one spinning thread per core beside it (or as
// many as the second argument says). Prints the
// callbacks PortAudio flagged as output underflows and the device buffers that were not rendered
// when the callback came to play them.
#include "AlsaCapture.h"
#include "AudioOutput.h"
#include "Korvel_Emu.h"
#include "Marlinet.h"
#include "QtBytes.h"
#include "TestSettings.h"
#include "VgmBuilder.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

QByteArray denseTrack()
{
    vgmtest::VgmBuilder b;
    b.sn76489(3579545).ym2612(7670453).loopHere();
    for (int n = 0; n < 600; ++n) {
        for (int ch = 0; ch < 6; ++ch) {
            const int port = ch / 3, c = ch % 3;
            const int v = 300 + (n * 37 + ch * 53) % 900;
            b.opn2(0, 0x28, uint8_t((port << 2) | c));
            for (int op = 0; op < 4; ++op) {
                b.opn2(port, uint8_t(0x30 + op * 4 + c), 0x71)
                    .opn2(port, uint8_t(0x40 + op * 4 + c), uint8_t(0x10 + op * 8));
                b.opn2(port, uint8_t(0x50 + op * 4 + c), 0x1F).opn2(port, uint8_t(0x80 + op * 4 + c), 0x27);
            }
            b.opn2(port, uint8_t(0xB0 + c), 0x32).opn2(port, uint8_t(0xB4 + c), 0xC0);
            b.opn2(port, uint8_t(0xA4 + c), uint8_t(0x20 | (v >> 8)))
                .opn2(port, uint8_t(0xA0 + c), uint8_t(v));
            b.opn2(0, 0x28, uint8_t(0xF0 | (port << 2) | c));
        }
        for (int ch = 0; ch < 3; ++ch) {
            const int p = 100 + (n * 41 + ch * 17) % 500;
            b.psg(uint8_t(0x80 | ch << 5 | (p & 15))).psg(uint8_t(p >> 4)).psg(uint8_t(0x90 | ch << 5 | 4));
        }
        b.wait(4410);
    }
    return toQByteArray(b.end().build());
}

} // namespace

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
    device->play(denseTrack(), 0, 0, false);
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
