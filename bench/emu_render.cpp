// Render speed of the whole engine: 60 s of dense music for each chip (every voice changes note
// ten times a second), and each example tune, rendered as marlinet-render does (44100 Hz stereo,
// silence kept). Prints the multiple of real time on one core.
//
//   bench_emu_render [--write DIR]   --write saves the dense streams as VGM files in DIR (for
//                                    timing marlinet-render on them) and renders nothing.
#include "Data_Reader.h"
#include "DenseStreams.h"
#include "Music_Emu.h"
#include "VgmBuilder.h"
#include "krell.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

using vgmtest::Bytes;

namespace {

double cpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// Renders `seconds` of the image; returns the multiple of real time, or 0 on failure.
double render(const Bytes& image, double seconds)
{
    Music_Emu* emu = krell_new_emu(krell_vgm_type, 44100);
    if (!emu)
        return 0;
    emu->ignore_silence(true);
    Mem_File_Reader in(image.data(), static_cast<long>(image.size()));
    if (emu->load(in) || emu->start_track(0)) {
        krell_delete(emu);
        return 0;
    }
    std::vector<short> buf(4096);
    const long total = static_cast<long>(seconds * 44100) * 2;
    const double start = cpuSeconds();
    for (long done = 0; done < total; done += static_cast<long>(buf.size()))
        emu->play(static_cast<long>(buf.size()), buf.data());
    const double spent = cpuSeconds() - start;
    krell_delete(emu);
    return spent > 0 ? seconds / spent : 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<vgmtest::DenseStream> streams = vgmtest::denseStreams();
    if (argc == 3 && std::string(argv[1]) == "--write") {
        for (const vgmtest::DenseStream& d : streams) {
            const std::string path = std::string(argv[2]) + "/" + d.fileName;
            if (!vgmtest::writeFile(path, d.image)) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
            std::printf("%s\n", path.c_str());
        }
        return 0;
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: bench_emu_render [--write DIR]\n");
        return 2;
    }
    const double floors[] = {1500, 1000, 400, 400};
    std::printf("60 s of dense music, rendered at 44100 Hz stereo (CPU time, one core):\n");
    for (size_t i = 0; i < streams.size(); ++i) {
        const double x = render(streams[i].image, vgmtest::DenseSeconds);
        std::printf("  %-10s %8.0fx real time (floor %.0fx)%s\n", streams[i].name.c_str(), x, floors[i],
                    x < floors[i] ? "  BELOW FLOOR" : "");
    }
    std::printf("Examples (one pass of intro and loop):\n");
    for (const char* name : {"sn76489-theme.vgm", "ay8910-theme.vgm", "ym2612-theme.vgm", "ym2413-theme.vgm"}) {
        const Bytes image = vgmtest::readFile(std::string(MARLINET_SOURCE_DIR) + "/examples/" + name);
        const double seconds = vgmtest::le32(image, 0x18) / 44100.0;
        std::printf("  %-20s %8.0fx real time\n", name, image.empty() ? 0.0 : render(image, seconds));
    }
    return 0;
}
