#include "Blip_Buffer.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const double pi = 3.1415926535897932384626433832795029;

// Largest buffer: resampled times must index it with 16 integer bits to spare for a kernel.
const long max_buffer_size = 0xFFFF - blip_buffer_extra_ - 64;

} // namespace

Blip_Buffer::~Blip_Buffer()
{
    std::free(buffer_);
}

krell_err_t Blip_Buffer::set_sample_rate(long new_rate, int msec)
{
    long new_size = max_buffer_size;
    if (msec != blip_max_length) {
        long s = static_cast<long>((std::int64_t(new_rate) * (msec + 1) + 999) / 1000);
        krell_assert(s < new_size);
        new_size = s;
    }

    if (buffer_size_ != new_size) {
        void* p = std::realloc(buffer_, (new_size + blip_buffer_extra_) * sizeof *buffer_);
        if (!p)
            return "Out of memory";
        buffer_ = static_cast<blip_long*>(p);
    }

    buffer_size_ = new_size;
    krell_assert(buffer_size_ != silent_buf_size);

    sample_rate_ = new_rate;
    length_ = new_size * 1000 / new_rate - 1;
    if (msec != blip_max_length)
        krell_assert(length_ == msec);
    if (clock_rate_)
        clock_rate(clock_rate_);
    bass_freq(bass_freq_);

    clear();
    return nullptr;
}

blip_ulong Blip_Buffer::clock_rate_factor(long rate) const
{
    double ratio = (double) sample_rate_ / rate;
    // Wider than 32 bits so that the sign test below sees the true value.
    long long factor = (long long) std::floor(ratio * (1L << BLIP_BUFFER_ACCURACY) + 0.5);
    krell_assert(factor > 0 || !sample_rate_);
    return (blip_ulong) factor;
}

void Blip_Buffer::clock_rate(long rate)
{
    clock_rate_ = rate;
    factor_ = clock_rate_factor(rate);
}

void Blip_Buffer::bass_freq(int freq)
{
    bass_freq_ = freq;
    // Without a sample rate the shift is settled when one is set (set_sample_rate re-applies it).
    if (!sample_rate_)
        return;
    int shift = 31;
    if (freq > 0) {
        shift = 13;
        std::int64_t f = (std::int64_t(freq) << 16) / sample_rate_; // 16.16 wider than 32 bits
        while ((f >>= 1) && --shift) {
        }
    }
    bass_shift_ = shift;
}

void Blip_Buffer::clear(int entire)
{
    offset_ = 0;
    reader_accum_ = 0;
    modified_ = 0;
    if (buffer_) {
        long count = entire ? buffer_size_ : samples_avail();
        std::memset(buffer_, 0, (count + blip_buffer_extra_) * sizeof *buffer_);
    }
}

void Blip_Buffer::end_frame(blip_time_t t)
{
    offset_ += t * factor_;
    krell_assert(samples_avail() <= (long) buffer_size_);
}

void Blip_Buffer::remove_silence(long count)
{
    krell_assert(count <= samples_avail());
    offset_ -= (blip_resampled_time_t) count << BLIP_BUFFER_ACCURACY;
}

void Blip_Buffer::remove_samples(long count)
{
    if (!count)
        return;
    remove_silence(count);
    long remain = samples_avail() + blip_buffer_extra_;
    std::memmove(buffer_, buffer_ + count, remain * sizeof *buffer_);
    std::memset(buffer_ + remain, 0, count * sizeof *buffer_);
}

blip_time_t Blip_Buffer::count_clocks(long count) const
{
    krell_assert(clock_rate_ != 0);
    krell_assert(factor_ != 0);
    if (count > buffer_size_)
        count = buffer_size_;
    blip_resampled_time_t time = (blip_resampled_time_t) count << BLIP_BUFFER_ACCURACY;
    return (blip_time_t) ((time - offset_ + factor_ - 1) / factor_);
}

// Kernel generation

// Step response of a low-pass whose top octave falls off by treble dB: count values at spacing
// 1 / oversample of a sample, ending half a value before the centre. Flat up to cutoff x half
// the sample rate, then a logarithmic roll-off.
static void gen_sinc(float* out, int count, double oversample, double treble, double cutoff)
{
    if (cutoff >= 0.999)
        cutoff = 0.999;
    if (treble < -300.0)
        treble = -300.0;
    if (treble > 5.0)
        treble = 5.0;

    double const maxh = 4096.0;
    double const rolloff = std::pow(10.0, treble / (maxh * 20.0) / (1.0 - cutoff));
    double const pow_a_n = std::pow(rolloff, maxh - maxh * cutoff);
    double const to_angle = pi / 2 / maxh / oversample;
    for (int i = 0; i < count; i++) {
        double angle = ((i - count) * 2 + 1) * to_angle;
        double am = angle * maxh;
        double amid = am * cutoff;
        double y = maxh;
        if (amid != 0)
            y = y * std::sin(amid) / amid;
        double cosa = std::cos(angle);
        double den = 1 + rolloff * (rolloff - cosa - cosa);
        if (den > 1e-13) {
            double num = (std::cos(am - angle) * rolloff - std::cos(am)) * pow_a_n
                - std::cos(amid - angle) * rolloff + std::cos(amid);
            y = y * cutoff + num / den;
        }
        out[i] = (float) y;
    }
}

void blip_eq_t::generate(float* out, int count) const
{
    double oversample = blip_res * 2.25 / count + 0.85;
    double half_rate = sample_rate * 0.5;
    if (cutoff_freq)
        oversample = half_rate / cutoff_freq;
    double cutoff = rolloff_freq * oversample / half_rate;

    gen_sinc(out, count, blip_res * oversample, treble, cutoff);

    // Half of a Hamming window, in single precision.
    for (int i = count; i--;)
        out[i] *= 0.54f - 0.46f * (float) std::cos(i * pi / (count - 1));
}

Blip_Synth_::Blip_Synth_(short* p, int w)
    : buf(nullptr), last_amp(0), delta_factor(0), volume_unit_(0.0), impulses(p), width(w), kernel_unit(0)
{
}

void Blip_Synth_::adjust_impulse()
{
    int const size = impulses_size();
    for (int p = blip_res; p-- >= blip_res / 2;) {
        int const p2 = blip_res - 2 - p;
        long error = kernel_unit;
        for (int i = 1; i < size; i += blip_res) {
            error -= impulses[i + p];
            error -= impulses[i + p2];
        }
        // The centre phase reads the same entries for both halves.
        if (p == p2)
            error /= 2;
        impulses[size - blip_res + p] += (short) error;
    }
}

void Blip_Synth_::treble_eq(blip_eq_t const& eq)
{
    // blip_res zeros, the half step response, then its mirror running slightly past the centre.
    float fimpulse[blip_res / 2 * (blip_widest_impulse_ - 1) + blip_res * 2];

    int const half_size = blip_res / 2 * (width - 1);
    eq.generate(&fimpulse[blip_res], half_size);

    for (int i = blip_res; i--;)
        fimpulse[blip_res + half_size + i] = fimpulse[blip_res + half_size - 1 - i];
    for (int i = 0; i < blip_res; i++)
        fimpulse[i] = 0.0f;

    double total = 0.0;
    for (int i = 0; i < half_size; i++)
        total += fimpulse[blip_res + i];

    double const base_unit = 32768.0;
    double const rescale = base_unit / 2 / total;
    kernel_unit = (blip_long) base_unit;

    // Each entry: the step response differenced over one output sample (blip_res values).
    double sum = 0.0;
    double next = 0.0;
    int const size = impulses_size();
    for (int i = 0; i < size; i++) {
        impulses[i] = (short) (int) std::floor((next - sum) * rescale + 0.5);
        sum += fimpulse[i];
        next += fimpulse[i + blip_res];
    }
    adjust_impulse();

    // Keep the loudness of a volume set before the new kernel.
    double vol = volume_unit_;
    if (vol != 0.0) {
        volume_unit_ = 0.0;
        volume_unit(vol);
    }
}

void Blip_Synth_::volume_unit(double new_unit)
{
    if (new_unit == volume_unit_)
        return;

    if (!kernel_unit)
        treble_eq(blip_eq_t(-8.0));

    volume_unit_ = new_unit;
    double factor = new_unit * (1L << blip_sample_bits) / kernel_unit;

    if (factor > 0.0) {
        // A small volume shrinks the kernel instead, keeping delta_factor at 2 or more.
        int shift = 0;
        while (factor < 2.0) {
            shift++;
            factor *= 2.0;
        }
        if (shift) {
            kernel_unit = shift < 31 ? kernel_unit >> shift : 0;
            krell_assert(kernel_unit > 0); // the volume was too small
            // The bias keeps the shifted values non-negative and rounds them.
            long const offset = 0x8000 + (1L << (shift - 1));
            long const offset2 = 0x8000 >> shift;
            for (int i = impulses_size(); i--;)
                impulses[i] = (short) (((impulses[i] + offset) >> shift) - offset2);
            adjust_impulse();
        }
    }
    delta_factor = (int) std::floor(factor + 0.5);
}
