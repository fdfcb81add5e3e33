// Throughput of the band-limited synthesis and of the FM resampling path.
// Prints deltas per second into a Blip_Buffer (with the frame's reading included and without it)
// and output samples per second through Dual_Resampler, each with its real-time factor.
#include "Blip_Buffer.h"
#include "Dual_Resampler.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// A steady clock never steps backwards, so a change of the system time cannot distort a measured
// interval.
typedef std::chrono::steady_clock Clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

const long psg_clock = 3579545;
const long sample_rate = 44100;
// 44100 x 0.033 is 1455.3, rounded down so that a frame fits the 33 ms the buffers are sized for.
const int frame_pairs = 1455; // 33 ms

// Deltas spread over whole 33 ms frames, as a PSG voice produces them.
void bench_deltas(int quality_label, bool read, int deltas_per_frame)
{
    Blip_Buffer buf;
    if (buf.set_sample_rate(sample_rate, 33)) {
        std::printf("out of memory\n");
        return;
    }
    buf.clock_rate(psg_clock);
    buf.bass_freq(16);
    Blip_Synth<blip_good_quality, 1> good;
    Blip_Synth<blip_med_quality, 1> med;
    good.volume(0.85 / 512);
    med.volume(0.85 / 512);

    std::vector<blip_sample_t> out(frame_pairs);
    long deltas = 0;
    long frames = 0;
    long long checksum = 0;
    Clock::time_point start = Clock::now();
    double elapsed = 0;
    do {
        for (int f = 0; f < 50; f++) {
            // The clocks needed to complete 1455 samples, about 118100 at this clock rate. With
            // 1000 deltas asked for, the step truncates to 118 and the loop makes 1001, which is
            // why deltas are counted rather than computed.
            blip_time_t length = buf.count_clocks(frame_pairs);
            blip_time_t step = length / deltas_per_frame;
            // The first sign alternates between frames, so a frame with an odd number of deltas is
            // cancelled by the next one and the level stays bounded. The start time shifts by 0 to
            // 6 clocks to vary where deltas fall between samples.
            int amp = (frames & 1) ? -1 : 1;
            for (blip_time_t t = (blip_time_t) (frames % 7); t < length; t += step) {
                if (quality_label == 12)
                    good.offset(t, amp, &buf);
                else
                    med.offset(t, amp, &buf);
                amp = -amp; // a square wave: +1, -1, +1 ...
                deltas++;
            }
            // Ending the frame is what makes its samples available, so it comes before the count
            // is asked for.
            buf.end_frame(length);
            long n = buf.samples_avail();
            if (read) {
                Blip_Reader reader;
                int bass = reader.begin(buf);
                for (long i = 0; i < n; i++) {
                    out[i] = blip_clamp(reader.read());
                    reader.next(bass);
                }
                // Hands the reader's running state back to the buffer, so the next frame continues
                // from this level.
                reader.end(buf);
                checksum += out[n / 2];
            }
            // Needed in both modes: samples left in place would fill the buffer after a frame.
            buf.remove_samples(n);
            frames++;
        }
        // The time is checked once per 50 frames to keep the clock's cost out of the figure. The
        // rates divide by the real elapsed time, which is at least one second here.
        elapsed = seconds_since(start);
    } while (elapsed < 1.0);

    double audio_seconds = frames * 0.033;
    std::printf("Blip_Synth<%d>: %.1f M deltas/s (%d per 33 ms frame%s), %.0fx real time [%lld]\n",
        quality_label, deltas / elapsed / 1e6, deltas_per_frame, read ? ", frame read included" : ", no read",
        audio_seconds / elapsed, checksum);
}

// FM at 1.5 x the output rate: a sine per frame, plus a PSG square in the band-limited buffer.
class Bench_Fm : public Dual_Resampler {
public:
    Blip_Buffer blip;
    Blip_Synth<blip_good_quality, 1> synth;
    // Runs on across frames, so the sine has no phase jump where one frame meets the next.
    long fm_pos = 0;
    int amp = 1;

    int play_frame(blip_time_t blip_time, int count, dsample_t* out) override
    {
        for (int i = 0; i < count; i += 2) {
            // At 66150 pairs a second, 0.0949 radians a pair gives a tone of about 999 Hz.
            short s = (short) (8000 * std::sin(fm_pos * 0.0949));
            out[i] = s;
            out[i + 1] = (short) -s;
            fm_pos++;
        }
        for (blip_time_t t = 0; t < blip_time; t += 4000) {
            synth.offset(t, amp, &blip);
            amp = -amp;
        }
        return count;
    }
};

void bench_dual()
{
    Bench_Fm fm;
    if (fm.blip.set_sample_rate(sample_rate, 33)) {
        std::printf("out of memory\n");
        return;
    }
    fm.blip.clock_rate(psg_clock);
    fm.blip.bass_freq(16);
    fm.synth.volume(0.85 / 512 * 0.405);
    // The ratio is set before reset() prepares the buffers for frames of 1455 pairs.
    fm.setup(1.5, 0.99, 3.0);
    if (fm.reset(frame_pairs)) {
        std::printf("out of memory\n");
        return;
    }
    fm.clear();

    // The emulated device asks for blocks of 2048 samples.
    std::vector<dsample_t> out(2048);
    long samples = 0;
    long long checksum = 0;
    Clock::time_point start = Clock::now();
    double elapsed = 0;
    do {
        for (int i = 0; i < 200; i++) {
            // A block is 1024 pairs and a frame 1455, so some calls are served from what an
            // earlier frame left over, without running play_frame().
            fm.dual_play((long) out.size(), out.data(), fm.blip);
            samples += (long) out.size();
            checksum += out[100];
        }
        elapsed = seconds_since(start);
    } while (elapsed < 1.0);

    // samples counts both channels, hence the halving before it becomes time.
    double audio_seconds = samples / 2.0 / sample_rate;
    std::printf("Dual_Resampler: %.1f M output samples/s (%.1f M stereo frames/s, FM source included), "
                "%.0fx real time [%lld]\n",
        samples / elapsed / 1e6, samples / 2.0 / elapsed / 1e6, audio_seconds / elapsed, checksum);
}

} // namespace

int main()
{
    // The first two runs differ only in the reading, so comparing them shows its cost. The third
    // changes the synthesis quality, and the fourth has few deltas, so the fixed work per frame
    // weighs more.
    bench_deltas(12, true, 1000);
    bench_deltas(12, false, 1000);
    bench_deltas(8, true, 1000);
    bench_deltas(12, true, 100);
    bench_dual();
    return 0;
}
