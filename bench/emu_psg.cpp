// Renders 60 s of music-like register traffic through each PSG (every voice changes note ten
// times a second) into a Blip_Buffer at 44100 Hz and reads it back, and prints how many times
// faster than real time that runs.
#include "Ay_Apu.h"
#include "Blip_Buffer.h"
#include "Sms_Apu.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

const long psg_clock = 3579545;
const long sample_rate = 44100;
const int seconds = 60;
const int frames_per_second = 60;
const int frames_per_note = frames_per_second / 10;
const blip_time_t frame_ticks = psg_clock / frames_per_second;
const int runs = 5;

// Small deterministic generator so every run plays the same notes.
struct Lcg {
    std::uint32_t state = 12345;
    int next(int n)
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 16) % static_cast<std::uint32_t>(n));
    }
};

// Reads every completed sample, as a mixer would; the sum keeps the work from being dropped.
long read_out(Blip_Buffer& buf, std::vector<blip_sample_t>& out)
{
    long n = buf.samples_avail();
    Blip_Reader reader;
    int bass = reader.begin(buf);
    long sum = 0;
    for (long i = 0; i < n; i++) {
        blip_long s = reader.read();
        if ((blip_sample_t)s != s)
            s = 0x7FFF - (s >> 24);
        out[i] = (blip_sample_t)s;
        sum += out[i];
        reader.next(bass);
    }
    reader.end(buf);
    buf.remove_samples(n);
    return sum;
}

template <class Play> void measure(const char* name, Play play, double floor)
{
    std::vector<double> times;
    long check = 0;
    for (int r = 0; r < runs; r++) {
        auto start = std::chrono::steady_clock::now();
        check += play();
        auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    double best = seconds / times.front();
    double median = seconds / times[runs / 2];
    std::printf("%-8s %d s rendered: best %.0fx, median %.0fx real time (floor %.0fx)%s  [%ld]\n", name,
        seconds, best, median, floor, median >= floor ? "" : "  BELOW FLOOR", check & 0xFF);
}

long play_sms()
{
    Blip_Buffer buf;
    buf.set_sample_rate(sample_rate);
    buf.clock_rate(psg_clock);
    buf.bass_freq(16);
    std::vector<blip_sample_t> out(buf.buffer_size());
    Sms_Apu apu;
    apu.output(&buf);
    apu.reset();
    Lcg rng;
    long sum = 0;
    for (int f = 0; f < seconds * frames_per_second; f++) {
        if (f % frames_per_note == 0) {
            for (int v = 0; v < 3; v++) {
                blip_time_t t = v * 200;
                int n = 60 + rng.next(900);
                apu.write_data(t, 0x80 | v << 5 | (n & 15));
                apu.write_data(t, (n >> 4) & 0x3F);
                apu.write_data(t, 0x90 | v << 5 | rng.next(6));
            }
            apu.write_data(700, 0xE4 | rng.next(4));
            apu.write_data(700, 0xF0 | rng.next(8));
        }
        apu.end_frame(frame_ticks);
        buf.end_frame(frame_ticks);
        sum += read_out(buf, out);
    }
    return sum;
}

long play_ay()
{
    Blip_Buffer buf;
    buf.set_sample_rate(sample_rate);
    buf.clock_rate(psg_clock);
    buf.bass_freq(16);
    std::vector<blip_sample_t> out(buf.buffer_size());
    Ay_Apu apu;
    apu.output(&buf);
    apu.reset();
    // A: tone; B: tone and noise; C: tone under a repeating triangle envelope.
    apu.write(0, 7, 0x38 & ~0x10);
    apu.write(0, 6, 12);
    apu.write(0, 11, 0x40);
    apu.write(0, 12, 0x02);
    apu.write(0, 13, 14);
    Lcg rng;
    long sum = 0;
    for (int f = 0; f < seconds * frames_per_second; f++) {
        if (f % frames_per_note == 0) {
            for (int c = 0; c < 3; c++) {
                blip_time_t t = c * 200;
                int tp = 60 + rng.next(2000);
                apu.write(t, c * 2, tp & 0xFF);
                apu.write(t, c * 2 + 1, tp >> 8);
                apu.write(t, 8 + c, c == 2 ? 0x10 : 10 + rng.next(6));
            }
            apu.write(700, 6, 4 + rng.next(24));
        }
        apu.end_frame(frame_ticks);
        buf.end_frame(frame_ticks);
        sum += read_out(buf, out);
    }
    return sum;
}

} // namespace

int main()
{
    measure("SN76489", play_sms, 1500);
    measure("AY-3-8910", play_ay, 1000);
    return 0;
}
