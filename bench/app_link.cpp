// What a converted track costs the real device's link, with its DAC streams as writes of their own
// ("writes") and from held copies in the bank ("copies"): the peak and average command bytes a
// second, the link bytes in all, the bank and how long its upload takes at 25,000 bytes a second.
//
//   bench_app_link FILE...                  the figures of each file, both forms
//   bench_app_link --device writes|copies FILE
//                                           and the late buffers of the simulated Korvel playing
//                                           the whole track through the real stream player, in
//                                           real time (bench/link-figures.sh runs every shared
//                                           file with DAC streams this way, in parallel)
#include "QtBytes.h"
#include "VGMPlayer.h"

#include "KorvelSim.h"
#include "VgmBuilder.h"
#include "VgmConverter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using korvelsim::Config;
using korvelsim::Record;
using korvelsim::sim;

namespace {

VgmConversion convert(const vgmtest::Bytes& bytes, bool copies)
{
    VgmConversionLimits limits;
    limits.heldCopies = copies;
    return convertVgm(bytes, limits);
}

void printFigures(const char* name, const char* form, const VgmConversion& c)
{
    std::printf("%-48s %-6s peak %6u B/s  average %6u B/s  link %7llu B  bank %6u B  upload %5.2f s\n", name,
        form, c.peakByteRate, c.averageByteRate, static_cast<unsigned long long>(c.linkBytes), c.uploadBytes,
        double(c.uploadBytes) / KorvelLinkBytesPerSecond);
}

// Plays the image on the simulated Korvel (its default 4096-byte buffer, playing the commands at
// their ticks) until its clock reaches the track's length; the late buffers on the way.
int playOnDevice(const char* name, const char* form, const VgmConversion& c)
{
    const uint32_t total = vgmtest::le32(c.image, 0x18);
    Config config;
    config.playsCommands = true;
    sim().reset(config);
    VGMPlayer player;
    player.setVGM(toQByteArray(c.image), 0);
    QElapsedTimer wall;
    wall.start();
    player.start();
    const qint64 limitMs = 30000 + qint64(total) * 3000 / 44100;
    while (sim().playTime() < total && wall.elapsed() < limitMs)
        QThread::msleep(20);
    const uint32_t reached = sim().playTime();
    const Record r = sim().record();
    player.stop();
    player.wait();
    std::printf("%-48s %-6s late buffers %4llu  played %.2f of %.2f s in %.2f s%s\n", name, form,
        static_cast<unsigned long long>(r.lateBuffers), reached / 44100.0, total / 44100.0,
        double(wall.elapsed()) / 1000, r.errors.empty() ? "" : "  (protocol errors)");
    return reached >= total ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<std::string> files;
    const char* deviceForm = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--device") && i + 1 < argc)
            deviceForm = argv[++i];
        else
            files.push_back(argv[i]);
    }
    if (files.empty()
        || (deviceForm && std::strcmp(deviceForm, "writes") && std::strcmp(deviceForm, "copies"))) {
        std::fprintf(stderr, "usage: bench_app_link [--device writes|copies] FILE...\n");
        return 2;
    }
    int status = 0;
    for (const std::string& path : files) {
        const vgmtest::Bytes bytes = vgmtest::readFile(path);
        const std::string name = path.substr(path.find_last_of('/', path.find_last_of('/') - 1) + 1);
        const VgmConversion writes = convert(bytes, false), copies = convert(bytes, true);
        if (!writes.ok() || !copies.ok()) {
            std::printf("%-48s cannot be converted: %s\n", name.c_str(), writes.error.c_str());
            status = 1;
            continue;
        }
        if (!deviceForm) {
            printFigures(name.c_str(), "writes", writes);
            printFigures(name.c_str(), "copies", copies);
            continue;
        }
        const bool held = !std::strcmp(deviceForm, "copies");
        status |= playOnDevice(name.c_str(), deviceForm, held ? copies : writes);
    }
    return status;
}
