// Speed of the muted skip (what a seek does): each dense benchmark stream is skipped whole, the
// engine rendering what it skips with every voice muted, as the player does for a long seek.
// Prints the multiple of real time on one core (CPU time, best of five).
#include "Data_Reader.h"
#include "DenseStreams.h"
#include "Music_Emu.h"
#include "krell.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double cpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// CPU seconds to skip the whole stream, or a negative value if it does not load.
double skipSeconds(const vgmtest::Bytes& image)
{
    Music_Emu* emu = krell_new_emu(krell_vgm_type, 44100);
    if (!emu)
        return -1;
    emu->ignore_silence(true);
    Mem_File_Reader in(image.data(), static_cast<long>(image.size()));
    if (emu->load(in) || emu->start_track(0)) {
        krell_delete(emu);
        return -1;
    }
    const double start = cpuSeconds();
    emu->skip(static_cast<long>(vgmtest::DenseSeconds) * 44100 * 2);
    const double spent = cpuSeconds() - start;
    krell_delete(emu);
    return spent;
}

} // namespace

int main()
{
    std::printf("Skipping %d s of dense music (every voice muted while it renders, CPU time, best of 5):\n",
        vgmtest::DenseSeconds);
    for (const vgmtest::DenseStream& d : vgmtest::denseStreams()) {
        double best = 1e9;
        for (int run = 0; run < 5; ++run) {
            const double s = skipSeconds(d.image);
            if (s < 0) {
                std::printf("  %-10s cannot be loaded\n", d.name.c_str());
                return 1;
            }
            best = std::min(best, s);
        }
        std::printf(
            "  %-10s %8.0fx real time\n", d.name.c_str(), best > 0 ? vgmtest::DenseSeconds / best : 0.0);
    }
    return 0;
}
