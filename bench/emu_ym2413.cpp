// Renders 60 s of the YM2413 at 66150 Hz (1.5 x 44100, as the player runs it) with all nine
// melodic channels sounding and changing notes ten times a second; prints the speed as a
// multiple of real time.
#include "Ym2413_Emu.h"

#include <chrono>
#include <cstdio>
#include <vector>

int main()
{
    const double rate = 66150;
    const double clock = 3579545;
    const int seconds = 60;
    const int notes_per_second = 10;
    const int frames_per_note = int(rate) / notes_per_second;

    Ym2413_Emu chip;
    if (chip.set_rate(rate, clock)) {
        std::fprintf(stderr, "cannot create the chip\n");
        return 1;
    }
    std::vector<short> buf(size_t(frames_per_note) * 2);
    long long checksum = 0;

    auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < seconds * notes_per_second; n++) {
        for (int c = 0; c < 9; c++) {
            int fnum = 0x100 + ((n * 37 + c * 53) & 0xFF);
            int block = 2 + (n + c) % 5;
            chip.write(0x20 + c, 0); // key off, so the next write starts a new note
            chip.write(0x30 + c, (((n / 10 + c) % 15 + 1) << 4) | (c & 3));
            chip.write(0x10 + c, fnum & 0xFF);
            chip.write(0x20 + c, 0x30 | (block << 1) | (fnum >> 8));
        }
        chip.run(frames_per_note, buf.data());
        for (int i = 0; i < frames_per_note; i += 97)
            checksum += buf[size_t(i) * 2];
    }
    auto end = std::chrono::steady_clock::now();

    double elapsed = std::chrono::duration<double>(end - start).count();
    std::printf("ym2413: %d s at %.0f Hz, 9 channels, %d notes/s: %.3f s, %.1fx real time (checksum %lld)\n",
        seconds, rate, notes_per_second, elapsed, seconds / elapsed, checksum);
    return 0;
}
