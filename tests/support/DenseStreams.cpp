/*
 * Builds four in-memory VGM images, one per sound chip, each a 60-second run of random notes. Each
 * builder declares its chip clocks, then in every step writes new pitches for the voices and waits
 * a tenth of a second. All four take the same generator by reference, so its state carries over
 * from one stream to the next. Adding, removing or reordering a single draw changes the notes that
 * follow, and with them any hash pinned on these streams.
 */
#include "DenseStreams.h"

#include <cstdint>

namespace vgmtest {

namespace {

    // VGM waits count samples at 44100 a second, so 4410 is 0.1 s and 600 steps fill 60 s.
    const int StepTicks = 4410; // ten note changes a second

    class Lcg {
    public:
        // Returns 0 to n - 1, so n must be positive. The result comes from the high half of the
        // state because the low bits of such a generator repeat after short periods.
        int next(int n)
        {
            state_ = state_ * 1103515245u + 12345u;
            return static_cast<int>((state_ >> 16) % static_cast<uint32_t>(n));
        }

    private:
        uint32_t state_ = 12345;
    };

    Bytes denseSn76489(Lcg& rng)
    {
        VgmBuilder b;
        b.sn76489(3579545);
        for (int step = 0; step < DenseSeconds * 10; ++step) {
            for (int ch = 0; ch < 3; ++ch) {
                // A period of 60 to 959 fits ten bits: the first byte carries the low four, the
                // second the high six. On channel 1, 500 gives 0xA4, then 0x1F.
                const int n = 60 + rng.next(900);
                b.psg(static_cast<uint8_t>(0x80 | ch << 5 | (n & 15))).psg(static_cast<uint8_t>(n >> 4));
                b.psg(static_cast<uint8_t>(0x90 | ch << 5 | rng.next(8)));
            }
            b.psg(static_cast<uint8_t>(0xE0 | rng.next(8))).psg(static_cast<uint8_t>(0xF0 | rng.next(10)));
            b.wait(StepTicks);
        }
        return b.end().build();
    }

    Bytes denseAy(Lcg& rng)
    {
        VgmBuilder b;
        b.version(0x151).sn76489(3579545).ay8910(1789773);
        b.ay(7, 0x30);
        for (int step = 0; step < DenseSeconds * 10; ++step) {
            for (int ch = 0; ch < 3; ++ch) {
                const int tp = 60 + rng.next(2000);
                b.ay(static_cast<uint8_t>(2 * ch), static_cast<uint8_t>(tp))
                    .ay(static_cast<uint8_t>(2 * ch + 1), static_cast<uint8_t>(tp >> 8));
                // Channel 2 takes its level from the envelope (0x10); the others get a fixed level
                // of 8 to 15.
                b.ay(static_cast<uint8_t>(8 + ch), static_cast<uint8_t>(ch == 2 ? 0x10 : 8 + rng.next(8)));
            }
            b.ay(6, static_cast<uint8_t>(rng.next(32)))
                .ay(11, static_cast<uint8_t>(rng.next(256)))
                .ay(13, 10);
            b.wait(StepTicks);
        }
        return b.end().build();
    }

    Bytes denseYm2612(Lcg& rng)
    {
        VgmBuilder b;
        b.sn76489(3579545).ym2612(7670453);
        for (int ch = 0; ch < 6; ++ch) {
            const int port = ch / 3, c = ch % 3;
            for (int op = 0; op < 4; ++op) {
                const uint8_t o = static_cast<uint8_t>(c + 4 * op);
                b.opn2(port, 0x30 + o, static_cast<uint8_t>(1 + op)).opn2(port, 0x40 + o, op == 3 ? 20 : 40);
                b.opn2(port, 0x50 + o, 0x1F)
                    .opn2(port, 0x60 + o, 5)
                    .opn2(port, 0x70 + o, 2)
                    .opn2(port, 0x80 + o, 0x36);
            }
            b.opn2(port, static_cast<uint8_t>(0xB0 + c), static_cast<uint8_t>(ch % 8 | 0x20));
            b.opn2(port, static_cast<uint8_t>(0xB4 + c), 0xC0);
        }
        for (int step = 0; step < DenseSeconds * 10; ++step) {
            for (int ch = 0; ch < 6; ++ch) {
                // The key register numbers the second port's channels 4 to 6, so code skips 3.
                const int port = ch / 3, c = ch % 3, code = ch < 3 ? ch : ch + 1;
                const int fnum = 600 + rng.next(700), block = 2 + rng.next(4);
                b.opn2(0, 0x28, static_cast<uint8_t>(code));
                // The chip holds the high byte until the low one arrives, so 0xA4 goes before
                // 0xA0. Block 3 with fnum 1000 gives 0x1B, then 0xE8.
                b.opn2(port, static_cast<uint8_t>(0xA4 + c), static_cast<uint8_t>(block << 3 | fnum >> 8));
                b.opn2(port, static_cast<uint8_t>(0xA0 + c), static_cast<uint8_t>(fnum));
                b.opn2(0, 0x28, static_cast<uint8_t>(0xF0 | code));
            }
            b.wait(StepTicks);
        }
        return b.end().build();
    }

    Bytes denseYm2413(Lcg& rng)
    {
        VgmBuilder b;
        b.sn76489(3579545).ym2413(3579545);
        for (int ch = 0; ch < 9; ++ch)
            b.opll(static_cast<uint8_t>(0x30 + ch), static_cast<uint8_t>((1 + ch) << 4 | 2));
        for (int step = 0; step < DenseSeconds * 10; ++step) {
            for (int ch = 0; ch < 9; ++ch) {
                const int fnum = 170 + rng.next(300), block = 2 + rng.next(4);
                // Clears the key bit first, so that the 0x10 written below starts a new note
                // instead of bending the held one.
                b.opll(static_cast<uint8_t>(0x20 + ch), static_cast<uint8_t>(block << 1));
                b.opll(static_cast<uint8_t>(0x10 + ch), static_cast<uint8_t>(fnum));
                b.opll(static_cast<uint8_t>(0x20 + ch), static_cast<uint8_t>(0x10 | block << 1 | fnum >> 8));
            }
            b.wait(StepTicks);
        }
        return b.end().build();
    }

} // namespace

std::vector<DenseStream> denseStreams()
{
    Lcg rng;
    std::vector<DenseStream> streams;
    // Built one after the other: the order of the draws is part of the streams.
    streams.push_back({ "SN76489", "dense-sn76489.vgm", denseSn76489(rng) });
    streams.push_back({ "AY-3-8910", "dense-ay8910.vgm", denseAy(rng) });
    streams.push_back({ "YM2612", "dense-ym2612.vgm", denseYm2612(rng) });
    streams.push_back({ "YM2413", "dense-ym2413.vgm", denseYm2413(rng) });
    return streams;
}

} // namespace vgmtest
