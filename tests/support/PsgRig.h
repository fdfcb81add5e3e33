// Helpers for driving a sound generator that writes into Blip_Buffers: an output that keeps
// every sample read from it, and time that passes in frames.
#ifndef PSG_RIG_H
#define PSG_RIG_H

#include "Blip_Buffer.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace psgtest {

// A buffer at a chip's clock, read at 44100 Hz without a high-pass (so constant levels read back
// as they are), and everything it has produced so far.
struct CapturedOutput {
    Blip_Buffer buf;
    std::vector<int16_t> out;

    explicit CapturedOutput(long clock, long sampleRate = 44100)
    {
        buf.set_sample_rate(sampleRate);
        buf.clock_rate(clock);
        buf.bass_freq(0);
    }

    // Ends the frame at t and appends the samples it completed.
    void end_frame(blip_time_t t)
    {
        buf.end_frame(t);
        const long n = buf.samples_avail();
        Blip_Reader reader;
        const int bass = reader.begin(buf);
        for (long i = 0; i < n; i++) {
            const long s = reader.read();
            out.push_back(static_cast<int16_t>(s > 32767 ? 32767 : s < -32768 ? -32768 : s));
            reader.next(bass);
        }
        reader.end(buf);
        buf.remove_samples(n);
    }
};

// Lets `ticks` pass from `now` in frames of `frameTicks`, calling endFrame() (which must set
// `now` back to 0) whenever a frame fills; `elapsed` counts all ticks.
template<class EndFrame>
void runFrames(long ticks, blip_time_t frameTicks, blip_time_t& now, long& elapsed, EndFrame endFrame)
{
    while (ticks > 0) {
        const long step = std::min<long>(ticks, frameTicks - now);
        now += step;
        ticks -= step;
        elapsed += step;
        if (now == frameTicks)
            endFrame();
    }
}

} // namespace psgtest

#endif
