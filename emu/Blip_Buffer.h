// Band-limited synthesis: sound generators report level changes (deltas) at source clock ticks;
// a Blip_Synth adds a band-limited step for each into a Blip_Buffer at its exact sub-sample output
// position, and reading integrates the buffer into 16-bit samples behind a DC-blocking high-pass.
//
// Units: blip_time_t counts source clock ticks from the start of the current frame;
// blip_resampled_time_t counts output samples in 16.16 fixed point and wraps modulo 2^32.
// Per frame: deltas at times 0 .. frame length, end_frame(length), read, remove_samples.
// Not thread-safe: one owner serialises every call. No allocation after set_sample_rate.
#ifndef BLIP_BUFFER_H
#define BLIP_BUFFER_H

#include "krell_common.h"

#include <cstdint>

typedef int32_t blip_long;
typedef uint32_t blip_ulong;
typedef int32_t blip_time_t;
typedef uint32_t blip_resampled_time_t;
typedef int16_t blip_sample_t;

// Fraction bits of a blip_resampled_time_t.
const int BLIP_BUFFER_ACCURACY = 16;
// Sub-sample phase bits of a kernel: bits 10..15 of a resampled time.
const int BLIP_PHASE_BITS = 6;

enum {
    blip_res = 1 << BLIP_PHASE_BITS,
    blip_widest_impulse_ = 16,
    blip_buffer_extra_ = blip_widest_impulse_ + 2,
    blip_sample_bits = 30,
    blip_max_length = 0,
    blip_default_length = 250
};

// Kernel widths in output samples.
enum {
    blip_low_quality = 8,
    blip_med_quality = 8,
    blip_good_quality = 12,
    blip_high_quality = 16,
    blip_best_quality = 16
};

// Integrated samples carry 16 bits at the top of blip_sample_bits; a value that does not fit in 16
// bits saturates. The formula holds for |s| < 2^24, far above any sum the mixers form.
inline blip_sample_t blip_clamp(blip_long s)
{
    if ((blip_sample_t) s != s)
        s = 0x7FFF - (s >> 24);
    return (blip_sample_t) s;
}

class Blip_Buffer {
public:
    // A buffer size reserved as invalid for sized buffers.
    enum { silent_buf_size = 1 };

    Blip_Buffer() = default;
    ~Blip_Buffer();
    Blip_Buffer(const Blip_Buffer&) = delete;
    Blip_Buffer& operator=(const Blip_Buffer&) = delete;

    // Output samples per second and buffer length in milliseconds (blip_max_length: the largest
    // possible). Allocates and clears; "Out of memory" leaves storage and settings unchanged.
    krell_err_t set_sample_rate(long samples_per_sec, int msec = blip_default_length);

    // Source clock in ticks per second.
    void clock_rate(long);
    long clock_rate() const { return clock_rate_; }
    blip_ulong clock_rate_factor(long clock_rate) const;

    // High-pass corner in Hz; 0 or less turns the high-pass practically off.
    void bass_freq(int frequency);

    void clear(int entire = 1);
    void end_frame(blip_time_t time);

    long samples_avail() const { return (long) (offset_ >> BLIP_BUFFER_ACCURACY); }
    void remove_samples(long count);
    // Drops samples without moving storage; keeps an unwritten buffer in time with others.
    void remove_silence(long count);

    // Frame length in ticks that makes at least count samples available (count is limited to
    // the buffer size).
    blip_time_t count_clocks(long count) const;

    void set_modified() { modified_ = 1; }
    int clear_modified()
    {
        int b = modified_;
        modified_ = 0;
        return b;
    }

    long sample_rate() const { return sample_rate_; }
    int length() const { return length_; }
    long buffer_size() const { return buffer_size_; }
    // Samples of delay between a delta and the centre of its step.
    int output_latency() const { return blip_widest_impulse_ / 2; }

    // Output time of a tick of the current frame.
    blip_resampled_time_t resampled_time(blip_time_t t) const { return t * factor_ + offset_; }

private:
    friend class Blip_Reader;
    template<int quality, int range>
    friend class Blip_Synth;

    blip_ulong factor_ = 0x7FFFFFFF;
    blip_resampled_time_t offset_ = 0;
    blip_long* buffer_ = nullptr; // buffer_size_ + blip_buffer_extra_ elements
    blip_long buffer_size_ = 0;
    blip_long reader_accum_ = 0;
    int bass_shift_ = 0;
    long sample_rate_ = 0;
    long clock_rate_ = 0;
    int bass_freq_ = 16;
    int length_ = 0;
    int modified_ = 0;
};

// Treble response built into a synthesis kernel: treble dB at half the sample rate, falling off
// logarithmically above rolloff_freq.
class blip_eq_t {
public:
    blip_eq_t(double treble_db = 0) : treble(treble_db), rolloff_freq(0), sample_rate(44100), cutoff_freq(0) {}
    blip_eq_t(double treble_db, long rolloff, long rate, long cutoff = 0)
        : treble(treble_db), rolloff_freq(rolloff), sample_rate(rate), cutoff_freq(cutoff)
    {
    }

    // The first count values of the windowed half step response, leading up to its centre.
    void generate(float* out, int count) const;

    double treble;
    long rolloff_freq;
    long sample_rate;
    long cutoff_freq;
};

// The part of a synth that does not depend on its quality: volume and kernel building.
class Blip_Synth_ {
public:
    Blip_Synth_(short* impulses, int width);
    Blip_Synth_(const Blip_Synth_&) = delete;
    Blip_Synth_& operator=(const Blip_Synth_&) = delete;

    void treble_eq(blip_eq_t const&);
    void volume_unit(double);
    // Entries of the kernel table: blip_res / 2 per output sample of width, plus one.
    int impulses_size() const { return blip_res / 2 * width + 1; }
    // Makes the taps of every phase sum to kernel_unit.
    void adjust_impulse();

    Blip_Buffer* buf;
    int last_amp;
    int delta_factor;
    double volume_unit_;
    short* const impulses;
    int const width;
    blip_long kernel_unit; // 0 until a kernel is built
};

// Adds band-limited steps of a kernel quality output samples wide. range is the largest
// amplitude magnitude fed in; volume(v) makes an amplitude of range come out at about v of full
// scale.
template<int quality, int range>
class Blip_Synth {
public:
    Blip_Synth() : impl(impulses, quality) {}

    void volume(double v) { impl.volume_unit(v / (range < 0 ? -range : range)); }
    void treble_eq(blip_eq_t const& eq) { impl.treble_eq(eq); }

    // Buffer used by the two-argument offset and by update.
    void output(Blip_Buffer* b)
    {
        impl.buf = b;
        impl.last_amp = 0;
    }

    void offset(blip_time_t t, int delta, Blip_Buffer* buf) const
    {
        offset_resampled(t * buf->factor_ + buf->offset_, delta, buf);
    }
    void offset_inline(blip_time_t t, int delta, Blip_Buffer* buf) const
    {
        offset_resampled(t * buf->factor_ + buf->offset_, delta, buf);
    }
    void offset(blip_time_t t, int delta) const { offset(t, delta, impl.buf); }

    // Moves the output of the buffer set by output() to amplitude amp at time t.
    void update(blip_time_t t, int amp)
    {
        int delta = amp - impl.last_amp;
        impl.last_amp = amp;
        offset(t, delta, impl.buf);
    }

    void offset_resampled(blip_resampled_time_t, int delta, Blip_Buffer*) const;

    Blip_Synth_ impl;

private:
    // Zeroed so a synth whose only volume is 0 (never built) adds nothing, rather than reading
    // unset values.
    short impulses[blip_res * (quality / 2) + 1] = {};
};

template<int quality, int range>
inline void Blip_Synth<quality, range>::offset_resampled(
    blip_resampled_time_t time, int delta, Blip_Buffer* blip_buf) const
{
    krell_assert((blip_long) (time >> BLIP_BUFFER_ACCURACY) < blip_buf->buffer_size_);
    delta *= impl.delta_factor;
    int const half = quality / 2;
    // Every kernel is centred between elements n + 7 and n + 8, whatever its width.
    int const fwd = (blip_widest_impulse_ - quality) / 2;
    blip_long* out = blip_buf->buffer_ + (time >> BLIP_BUFFER_ACCURACY) + fwd;
    int const phase = (int) (time >> (BLIP_BUFFER_ACCURACY - BLIP_PHASE_BITS)) & (blip_res - 1);

    short const* rising = impulses + blip_res - phase;
    for (int k = 0; k < half; k++)
        out[k] += rising[blip_res * k] * delta;
    short const* falling = impulses + phase;
    for (int k = 0; k < half; k++)
        out[half + k] += falling[blip_res * (half - 1 - k)] * delta;
}

// Integrates a buffer sample by sample for the mixers:
//     int bass = reader.begin(buf); for each sample { s = reader.read(); reader.next(bass); }
//     reader.end(buf); buf.remove_samples(n);
class Blip_Reader {
public:
    int begin(Blip_Buffer& b)
    {
        buf = b.buffer_;
        accum = b.reader_accum_;
        return b.bass_shift_;
    }
    // Current sample, not clamped.
    blip_long read() const { return accum >> (blip_sample_bits - 16); }
    blip_long read_raw() const { return accum; }
    void next(int bass_shift) { accum += *buf++ - (accum >> bass_shift); }
    void end(Blip_Buffer& b) { b.reader_accum_ = accum; }

private:
    const blip_long* buf = nullptr;
    blip_long accum = 0;
};

#endif
