// YM2612 rendering speed: 60 s at the engine's FM rate with all six channels sounding and
// changing notes ten times a second. Prints the speed as a multiple of real time (best of three),
// once with the LFO off and once with vibrato and tremolo on every channel.
#include "Ym2612_Emu.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

const double fm_rate = 66150;      // 1.5 x 44100
const double clock_rate = 7670453; // NTSC YM2612
const int seconds = 60;
const int notes_per_second = 10;
const int frame_pairs = 1102;      // one 60 Hz frame at the FM rate

void write(Ym2612_Emu& fm, int channel, int reg, int data)
{
    if (channel < 3)
        fm.write0(reg + channel, data);
    else
        fm.write1(reg + channel - 3, data);
}

void set_up_voices(Ym2612_Emu& fm, bool lfo)
{
    fm.write0(0x22, lfo ? 0x08 | 5 : 0);
    for (int c = 0; c < 6; c++) {
        write(fm, c, 0xB0, (c * 3 % 8) | (4 << 3));   // assorted algorithms, some feedback
        write(fm, c, 0xB4, 0xC0 | (lfo ? 0x30 | 4 : 0)); // both outputs, AMS 3, FMS 4
        for (int op = 0; op < 4; op++) {
            int o = op * 4;
            write(fm, c, 0x30 + o, (op + 1) | (op << 4)); // MUL 1..4, assorted detune
            write(fm, c, 0x40 + o, op == 3 ? 8 : 24 + op * 4);
            write(fm, c, 0x50 + o, 0x1C);
            write(fm, c, 0x60 + o, (lfo ? 0x80 : 0) | 8);
            write(fm, c, 0x70 + o, 4);
            write(fm, c, 0x80 + o, 0x47);
        }
    }
}

void play_note(Ym2612_Emu& fm, int channel, int note)
{
    static const int fnums[12] = {617, 653, 692, 733, 777, 823, 872, 924, 979, 1037, 1099, 1164};
    int block = 3 + (note / 12) % 3;
    int fnum = fnums[note % 12];
    int key = (channel % 3) | (channel >= 3 ? 4 : 0);
    fm.write0(0x28, key); // key off
    write(fm, channel, 0xA4, (block << 3) | (fnum >> 8));
    write(fm, channel, 0xA0, fnum & 0xFF);
    fm.write0(0x28, 0xF0 | key);
}

double render_seconds(bool lfo, std::vector<short>& buf)
{
    Ym2612_Emu fm;
    if (fm.set_rate(fm_rate, clock_rate))
        return -1;
    set_up_voices(fm, lfo);

    const long total = long(fm_rate * seconds);
    const long note_pairs = long(fm_rate / notes_per_second);
    long done = 0;
    long next_note = 0;
    int note = 0;

    auto start = std::chrono::steady_clock::now();
    while (done < total) {
        int frame = int(std::min<long>(frame_pairs, total - done));
        std::fill(buf.begin(), buf.begin() + frame * 2, 0);
        int pos = 0;
        while (pos < frame) {
            if (done + pos >= next_note) {
                for (int c = 0; c < 6; c++)
                    play_note(fm, c, note + c * 5);
                note++;
                next_note += note_pairs;
            }
            // Render up to the next note change, as the interpreter renders up to each write.
            int n = int(std::min<long>(frame - pos, next_note - (done + pos)));
            fm.run(n, &buf[pos * 2]);
            pos += n;
        }
        done += frame;
    }
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(end - start).count();
}

} // namespace

int main()
{
    std::vector<short> buf(frame_pairs * 2);
    for (int lfo = 0; lfo < 2; lfo++) {
        double best = 1e9;
        for (int run = 0; run < 3; run++) {
            double s = render_seconds(lfo != 0, buf);
            if (s < 0) {
                std::fprintf(stderr, "set_rate failed\n");
                return 1;
            }
            best = std::min(best, s);
        }
        std::printf("ym2612 %s: %d s of 6 channels at %.0f Hz in %.3f s = %.0fx real time\n",
                    lfo ? "LFO on " : "LFO off", seconds, fm_rate, best, seconds / best);
    }
    return 0;
}
