// A dense YM2612 and PSG track, looping, shared by the benchmarks that load the emulated device:
// every FM channel keyed with new pitches and levels ten times a second, as busy real music is.
#ifndef MARLINET_BENCH_DENSE_TRACK_H
#define MARLINET_BENCH_DENSE_TRACK_H

#include "VgmBuilder.h"

namespace appbench {

inline vgmtest::Bytes denseTrack()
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
    return b.end().build();
}

} // namespace appbench

#endif
