// Render speed of the whole engine: 60 s of dense music for each chip (every voice changes note
// ten times a second), and each example tune, rendered as marlinet-render does (44100 Hz stereo,
// silence kept). Prints the multiple of real time on one core.
#include "Data_Reader.h"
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
using vgmtest::VgmBuilder;

namespace {

const int Seconds = 60;
const int StepTicks = 4410; // ten note changes a second

uint32_t rng = 12345;
int next(int n)
{
    rng = rng * 1103515245u + 12345u;
    return static_cast<int>((rng >> 16) % static_cast<uint32_t>(n));
}

Bytes denseSn76489()
{
    VgmBuilder b;
    b.sn76489(3579545);
    for (int step = 0; step < Seconds * 10; ++step) {
        for (int ch = 0; ch < 3; ++ch) {
            const int n = 60 + next(900);
            b.psg(static_cast<uint8_t>(0x80 | ch << 5 | (n & 15))).psg(static_cast<uint8_t>(n >> 4));
            b.psg(static_cast<uint8_t>(0x90 | ch << 5 | next(8)));
        }
        b.psg(static_cast<uint8_t>(0xE0 | next(8))).psg(static_cast<uint8_t>(0xF0 | next(10)));
        b.wait(StepTicks);
    }
    return b.end().build();
}

Bytes denseAy()
{
    VgmBuilder b;
    b.version(0x151).sn76489(3579545).ay8910(1789773);
    b.ay(7, 0x30);
    for (int step = 0; step < Seconds * 10; ++step) {
        for (int ch = 0; ch < 3; ++ch) {
            const int tp = 60 + next(2000);
            b.ay(static_cast<uint8_t>(2 * ch), static_cast<uint8_t>(tp)).ay(static_cast<uint8_t>(2 * ch + 1),
                                                                            static_cast<uint8_t>(tp >> 8));
            b.ay(static_cast<uint8_t>(8 + ch), static_cast<uint8_t>(ch == 2 ? 0x10 : 8 + next(8)));
        }
        b.ay(6, static_cast<uint8_t>(next(32))).ay(11, static_cast<uint8_t>(next(256))).ay(13, 10);
        b.wait(StepTicks);
    }
    return b.end().build();
}

Bytes denseYm2612()
{
    VgmBuilder b;
    b.sn76489(3579545).ym2612(7670453);
    for (int ch = 0; ch < 6; ++ch) {
        const int port = ch / 3, c = ch % 3;
        for (int op = 0; op < 4; ++op) {
            const uint8_t o = static_cast<uint8_t>(c + 4 * op);
            b.opn2(port, 0x30 + o, static_cast<uint8_t>(1 + op)).opn2(port, 0x40 + o, op == 3 ? 20 : 40);
            b.opn2(port, 0x50 + o, 0x1F).opn2(port, 0x60 + o, 5).opn2(port, 0x70 + o, 2).opn2(port, 0x80 + o, 0x36);
        }
        b.opn2(port, static_cast<uint8_t>(0xB0 + c), static_cast<uint8_t>(ch % 8 | 0x20));
        b.opn2(port, static_cast<uint8_t>(0xB4 + c), 0xC0);
    }
    for (int step = 0; step < Seconds * 10; ++step) {
        for (int ch = 0; ch < 6; ++ch) {
            const int port = ch / 3, c = ch % 3, code = ch < 3 ? ch : ch + 1;
            const int fnum = 600 + next(700), block = 2 + next(4);
            b.opn2(0, 0x28, static_cast<uint8_t>(code));
            b.opn2(port, static_cast<uint8_t>(0xA4 + c), static_cast<uint8_t>(block << 3 | fnum >> 8));
            b.opn2(port, static_cast<uint8_t>(0xA0 + c), static_cast<uint8_t>(fnum));
            b.opn2(0, 0x28, static_cast<uint8_t>(0xF0 | code));
        }
        b.wait(StepTicks);
    }
    return b.end().build();
}

Bytes denseYm2413()
{
    VgmBuilder b;
    b.sn76489(3579545).ym2413(3579545);
    for (int ch = 0; ch < 9; ++ch)
        b.opll(static_cast<uint8_t>(0x30 + ch), static_cast<uint8_t>((1 + ch) << 4 | 2));
    for (int step = 0; step < Seconds * 10; ++step) {
        for (int ch = 0; ch < 9; ++ch) {
            const int fnum = 170 + next(300), block = 2 + next(4);
            b.opll(static_cast<uint8_t>(0x20 + ch), static_cast<uint8_t>(block << 1));
            b.opll(static_cast<uint8_t>(0x10 + ch), static_cast<uint8_t>(fnum));
            b.opll(static_cast<uint8_t>(0x20 + ch), static_cast<uint8_t>(0x10 | block << 1 | fnum >> 8));
        }
        b.wait(StepTicks);
    }
    return b.end().build();
}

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

int main()
{
    struct Case {
        const char* name;
        Bytes image;
        double floor;
    };
    const Case cases[] = {{"SN76489", denseSn76489(), 1500},
                          {"AY-3-8910", denseAy(), 1000},
                          {"YM2612", denseYm2612(), 250},
                          {"YM2413", denseYm2413(), 200}};
    std::printf("60 s of dense music, rendered at 44100 Hz stereo (CPU time, one core):\n");
    for (const Case& c : cases) {
        const double x = render(c.image, Seconds);
        std::printf("  %-10s %8.0fx real time (floor %.0fx)%s\n", c.name, x, c.floor, x < c.floor ? "  BELOW FLOOR" : "");
    }
    std::printf("Examples (one pass of intro and loop):\n");
    for (const char* name : {"sn76489-theme.vgm", "ay8910-theme.vgm", "ym2612-theme.vgm", "ym2413-theme.vgm"}) {
        const Bytes image = vgmtest::readFile(std::string(MARLINET_SOURCE_DIR) + "/examples/" + name);
        const double seconds = vgmtest::le32(image, 0x18) / 44100.0;
        std::printf("  %-20s %8.0fx real time\n", name, image.empty() ? 0.0 : render(image, seconds));
    }
    return 0;
}
