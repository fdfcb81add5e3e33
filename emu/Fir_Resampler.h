// Polyphase FIR resampler for interleaved stereo 16-bit samples. The input/output ratio is
// approximated by a whole number of input frames per cycle of res outputs (res <= 32); each
// output frame is a width-tap dot product with the coefficients of its phase, and a bit pattern
// (skip_bits) says after which phases the input advances one extra frame.
//
// Use: time_ratio once per ratio, buffer_size once, then repeatedly write input at buffer()
// (write(count) afterwards) and read output. The last width - 1 frames of input stay as history.
#ifndef FIR_RESAMPLER_H
#define FIR_RESAMPLER_H

#include "Blip_Buffer.h"
#include "krell_common.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class Fir_Resampler_ {
public:
    typedef short sample_t;
    enum { stereo = 2 };
    enum { max_res = 32 };

    Fir_Resampler_(const Fir_Resampler_&) = delete;
    Fir_Resampler_& operator=(const Fir_Resampler_&) = delete;

    // Capacity of the input in samples (history not included).
    krell_err_t buffer_size(int);
    // Drops buffered input and history.
    void clear();

    // Input samples per output sample, roll-off of the filter's top (0..1) and amplitude gain.
    // Returns the ratio actually used.
    double time_ratio(double factor, double rolloff = 0.999, double gain = 1.0);
    double ratio() const { return ratio_; }

    sample_t* buffer() { return write_pos; }
    // Room left at buffer() in samples.
    long max_write() const { return (long) (buf.end() - write_pos); }
    void write(long count);
    // Input samples buffered after the history.
    int written() const { return (int) (write_pos - &buf[write_offset]); }

protected:
    Fir_Resampler_(int width, sample_t* impulses, sample_t* tap_pairs);

    krell_vector<sample_t> buf;
    sample_t* write_pos;
    int res;
    int imp_phase;
    int const width_;
    int const write_offset;
    blip_ulong skip_bits;
    int step;
    int input_per_cycle;
    double ratio_;
    sample_t* impulses;
    sample_t* tap_pairs; // width x 2 per phase, filled from impulses by time_ratio
};

template<int width>
class Fir_Resampler : public Fir_Resampler_ {
public:
    Fir_Resampler()
        : Fir_Resampler_(width, impulses_[0], tap_pairs_[0])
    {
    }

    // Produces up to count output samples from the buffered input; returns the number written.
    int read(sample_t* out, long count);

private:
    short impulses_[max_res][width];
    // The same taps as c0 c1 c0 c1, c2 c3 c2 c3, ..: one load per four taps for both channels.
    alignas(16) short tap_pairs_[max_res][width * 2];

    // One output frame: out[0] and out[1] are the low 16 bits of the wrapping 32-bit sums of
    // imp[n] x in[2n] and imp[n] x in[2n + 1] (pairs: the same taps laid out in pairs), >> 15.
    static void filter_frame(const sample_t* imp, const sample_t* pairs, const sample_t* in, sample_t* out)
    {
#if defined(__SSE2__)
        if (width % 4 == 0) {
            // Four taps at a time: the frames L0 R0 L1 R1 .. reordered to L0 L1 R0 R1 .., times
            // c0 c1 c0 c1 .., pairwise summed. Every sum wraps mod 2^32 as the plain loop's does.
            (void)imp;
            __m128i acc = _mm_setzero_si128();
            for (int n = 0; n < width; n += 4) {
                __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * n));
                x = _mm_shufflehi_epi16(
                    _mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
                __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(pairs + 2 * n));
                acc = _mm_add_epi32(acc, _mm_madd_epi16(x, c));
            }
            // L R L R -> L R, shifted, their low halves side by side as one stereo frame.
            acc = _mm_srai_epi32(_mm_add_epi32(acc, _mm_srli_si128(acc, 8)), 15);
            int const frame = _mm_cvtsi128_si32(_mm_shufflelo_epi16(acc, _MM_SHUFFLE(3, 1, 2, 0)));
            std::memcpy(out, &frame, sizeof frame);
            return;
        }
#endif
        (void)pairs;
        // 32-bit sums that wrap like the hardware accumulator (unsigned: no overflow traps).
        blip_ulong l = 0;
        blip_ulong r = 0;
        for (int n = 0; n < width; n++) {
            int const pt = imp[n];
            l += (blip_ulong)(pt * in[0]);
            r += (blip_ulong)(pt * in[1]);
            in += stereo;
        }
        out[0] = (sample_t)((blip_long)l >> 15);
        out[1] = (sample_t)((blip_long)r >> 15);
    }
};

template<int width>
int Fir_Resampler<width>::read(sample_t* out_begin, long count)
{
    sample_t* out = out_begin;
    sample_t* const out_end = out + (count >> 1) * stereo;
    const sample_t* in = buf.begin();
    // Locals, so that the stores through out need not reload them.
    int const step = this->step;
    blip_ulong const skip_bits = this->skip_bits;
    blip_ulong skip = skip_bits >> imp_phase;
    const sample_t* imp = impulses_[imp_phase];
    const sample_t* pairs = tap_pairs_[imp_phase];
    // From the first tap of the table as a whole: the phases' rows lie one after another.
    const sample_t* const pairs_end = &tap_pairs_[0][0] + res * width * 2;

    if (write_pos - in >= width * stereo) {
        // The last input position with a whole window of frames behind it.
        const sample_t* const last = write_pos - width * stereo;
        while (out < out_end) {
            filter_frame(imp, pairs, in, out);
            out += stereo;
            imp += width;
            pairs += width * 2;

            // The phase's input step, one frame more where its skip bit is set.
            in += step + (int)(skip & 1) * stereo;
            skip >>= 1;
            if (pairs == pairs_end) {
                imp = impulses_[0];
                pairs = tap_pairs_[0];
                skip = skip_bits;
            }
            if (in > last)
                break;
        }
    }

    imp_phase = (int)((pairs - tap_pairs_[0]) / (width * 2));

    int left = (int) (write_pos - in);
    if (left)
        std::memmove(buf.begin(), in, left * sizeof *in);
    write_pos = buf.begin() + left;

    return (int) (out - out_begin);
}

#endif
