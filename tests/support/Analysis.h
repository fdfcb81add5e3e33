// Measuring sound the way a listener would notice it: pitch, level, silence. Also reads 16-bit
// PCM WAV files. Samples are signed 16-bit; interleaved buffers give the channel count.
#ifndef ANALYSIS_H
#define ANALYSIS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace analysis {

// One channel of an interleaved buffer (channel 0 = left).
std::vector<int16_t> channel(const std::vector<int16_t>& interleaved, int channels, int which);

// Fundamental frequency in Hz of a periodic signal (YIN difference function with parabolic
// refinement), searched between minHz and maxHz. Returns 0 when no clear period is found
// (silence, noise). Use at least a few periods of the lowest frequency of interest.
double pitch(const std::vector<int16_t>& mono, double sampleRate, double minHz = 20, double maxHz = 8000);

// Frequency from rising zero crossings (linear interpolation), for clean tones such as squares
// and sines. Returns 0 with fewer than two crossings.
double zeroCrossingPitch(const std::vector<int16_t>& mono, double sampleRate);

// Distance of f from ref in cents (1200 per octave).
double cents(double f, double ref);

// Root mean square about the mean (so a DC offset is not counted as sound).
double rms(const std::vector<int16_t>& mono);
// Largest absolute sample.
int peak(const std::vector<int16_t>& samples);
// True when no sample differs from the first by more than tolerance.
bool isFlat(const std::vector<int16_t>& samples, int tolerance = 0);

// Index of the first sample where the two differ (the shorter length when one is the other's
// beginning); -1 when they are equal.
long firstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b);

// A slice [begin, begin + count) clipped to the buffer.
std::vector<int16_t> slice(const std::vector<int16_t>& v, size_t begin, size_t count);

struct Wav {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    std::vector<int16_t> samples; // interleaved
};

// Reads a PCM WAV file with 16-bit samples; false when the file is missing or not such a file.
bool readWav(const std::string& path, Wav& out);

} // namespace analysis

#endif
