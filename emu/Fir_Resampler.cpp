/*
 * Computes the filter tables and keeps the input buffer that read() consumes. time_ratio picks the
 * phase count res, fills one row of impulses per phase, copies the rows into tap_pairs where
 * four-tap loads apply, and ends with clear(), so changing the ratio drops buffered input. The
 * buffer starts with write_offset samples of history; callers fill in behind it and write() moves
 * write_pos.
 */
#include "Fir_Resampler.h"

#include <cmath>

namespace {

const double pi = 3.1415926535897932384626433832795029;

// count taps of a low-pass at cutoff spacing (1.0 = half the input rate), shifted by offset
// taps, with its top rolled off by rolloff and a raised-cosine window window_width taps wide;
// taps sum to about scale.
void gen_sinc(double rolloff, int window_width, double offset, double spacing, double scale, int count,
    short* out)
{
    double const maxh = 256;
    double const step = pi / maxh * spacing;
    double const to_w = maxh * 2 / window_width;
    double const pow_a_n = std::pow(rolloff, maxh);
    scale /= maxh * 2;

    // The peak falls at tap count / 2 - 1 + offset: with 24 taps and offset 0.5, midway between
    // taps 11 and 12.
    double angle = (count / 2 - 1 + offset) * -step;
    while (count--) {
        *out = 0;
        double w = angle * to_w;
        if (std::fabs(w) < pi) {
            double rolloff_cos_a = rolloff * std::cos(angle);
            // num / den is the closed form of the sum of rolloff^k * cos(k * angle) for k = 0 ..
            // maxh - 1; subtracting scale below removes the k = 0 term.
            double num = 1 - rolloff_cos_a - pow_a_n * std::cos(maxh * angle)
                + pow_a_n * rolloff * std::cos((maxh - 1) * angle);
            double den = 1 - rolloff_cos_a - rolloff_cos_a + rolloff * rolloff;
            double sinc = scale * num / den - scale;
            *out = (short) (int) (std::cos(w) * sinc + sinc);
        }
        out++;
        angle += step;
    }
}

} // namespace

Fir_Resampler_::Fir_Resampler_(int width, sample_t* impulses_, sample_t* tap_pairs_)
    : write_pos(nullptr)
    , res(1)
    , imp_phase(0)
    , width_(width)
    , write_offset(width * stereo - stereo)
    , skip_bits(0)
    , step(stereo)
    , input_per_cycle(0)
    , ratio_(1.0)
    , impulses(impulses_)
    , tap_pairs(tap_pairs_)
{
}

void Fir_Resampler_::clear()
{
    imp_phase = 0;
    // Before buffer_size there is no storage, so only the phase is reset and time_ratio may come
    // first.
    if (buf.size()) {
        write_pos = &buf[write_offset];
        std::memset(buf.begin(), 0, write_offset * sizeof *buf.begin());
    }
}

krell_err_t Fir_Resampler_::buffer_size(int new_size)
{
    RETURN_ERR(buf.resize(new_size + write_offset));
    clear();
    return nullptr;
}

double Fir_Resampler_::time_ratio(double new_factor, double rolloff, double gain)
{
    ratio_ = new_factor;

    // The smallest phase count whose whole number of input frames per cycle is closest.
    double fstep = 0.0;
    {
        double least_error = 2;
        double pos = 0;
        res = -1;
        for (int r = 1; r <= max_res; r++) {
            pos += ratio_;
            double nearest = std::floor(pos + 0.5);
            double error = std::fabs(pos - nearest);
            // For 1.5, r = 1 misses by 0.5 and r = 2 lands on 3 exactly, giving res = 2 and fstep
            // = 3 / 2.
            if (error < least_error) {
                res = r;
                fstep = nearest / res;
                least_error = error;
            }
        }
    }

    skip_bits = 0;
    step = stereo * (int) std::floor(fstep);
    ratio_ = fstep;
    double const fraction = std::fmod(fstep, 1.0);

    // Above ratio 1 the cutoff drops to 1 / ratio. The window argument shrinks by the same factor
    // as the angle step, so the window still spans about width_ taps.
    double const filter = (ratio_ < 1.0) ? 1.0 : 1.0 / ratio_;
    double pos = 0.0;
    input_per_cycle = 0;
    for (int i = 0; i < res; i++) {
        gen_sinc(rolloff, int(width_ * filter + 1) & ~1, pos, filter, double(0x7FFF * gain * filter), width_,
            impulses + i * width_);

        pos += fraction;
        input_per_cycle += step;
        // Rounding can leave a sum of fractions just under 1, and an exact test would miss that
        // extra frame. At 1.5 the sum reaches 1 after phase 1, so skip_bits = 2.
        if (pos >= 0.9999999) {
            pos -= 1.0;
            skip_bits |= 1u << i;
            input_per_cycle++;
        }
    }
    // Only the four-tap loads of the dot product read the pairs.
    for (int i = 0; width_ % 4 == 0 && i < res; i++) {
        const sample_t* imp = impulses + i * width_;
        for (int n = 0; n < width_; n += 2) {
            sample_t* pair = tap_pairs + 2 * (i * width_ + n);
            pair[0] = pair[2] = imp[n];
            pair[1] = pair[3] = n + 1 < width_ ? imp[n + 1] : 0;
        }
    }

    clear();
    return ratio_;
}

void Fir_Resampler_::write(long count)
{
    write_pos += count;
    krell_assert(write_pos <= buf.end());
}
