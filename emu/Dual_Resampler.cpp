#include "Dual_Resampler.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

double Dual_Resampler::setup(double oversample, double rolloff, double gain)
{
    return resampler.time_ratio(oversample, rolloff, gain * 0.5);
}

krell_err_t Dual_Resampler::reset(int pairs)
{
    // A quarter frame of slack over the wanted FM samples.
    RETURN_ERR(sample_buf.resize((pairs + pairs / 4) * 2));
    resize(pairs);
    resampler_size = oversamples_per_frame + oversamples_per_frame / 4;
    return resampler.buffer_size(resampler_size);
}

void Dual_Resampler::resize(int pairs)
{
    int new_sample_buf_size = pairs * 2;
    if (sample_buf_size != new_sample_buf_size && (size_t) new_sample_buf_size <= sample_buf.size()) {
        sample_buf_size = new_sample_buf_size;
        oversamples_per_frame = int(pairs * resampler.ratio()) * 2 + 2;
        clear();
    }
}

void Dual_Resampler::clear()
{
    buf_pos = sample_buf_size;
    resampler.clear();
}

void Dual_Resampler::play_frame_(Blip_Buffer& blip_buf, dsample_t* out)
{
    long pair_count = sample_buf_size >> 1;
    blip_time_t blip_time = blip_buf.count_clocks(pair_count);
    int sample_count = oversamples_per_frame - resampler.written();

    int new_count = play_frame(blip_time, sample_count, resampler.buffer());
    krell_assert(new_count < resampler_size);

    blip_buf.end_frame(blip_time);
    krell_assert(blip_buf.samples_avail() == pair_count);

    resampler.write(new_count);

    long count = resampler.read(sample_buf.begin(), sample_buf_size);
    krell_assert(count == (long) sample_buf_size);

    mix_samples(blip_buf, out);
    blip_buf.remove_samples(pair_count);
}

namespace {

// Frames mixed per pass: the band-limited samples of a pass stay on the stack.
const int mix_chunk = 64;

// out = in x 2 + band, clamped, for count stereo frames (band: one value per frame for both channels).
void add_band_limited(const dsample_t* in, const blip_long* band, int count, dsample_t* out)
{
    int n = 0;
#if defined(__SSE2__)
    // Four frames at a time. The sums stay within 18 bits (|in| <= 2^15, |band| <= 2^17), where
    // saturating to 16 bits is exactly what blip_clamp does.
    __m128i const zero = _mm_setzero_si128();
    for (; n + 4 <= count; n += 4) {
        __m128i const x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * n));
        __m128i const s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(band + n));
        // Each sample in the top half of a 32-bit lane, shifted down by 15: sign-extended x 2.
        __m128i const lo
            = _mm_add_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(zero, x), 15), _mm_unpacklo_epi32(s, s));
        __m128i const hi
            = _mm_add_epi32(_mm_srai_epi32(_mm_unpackhi_epi16(zero, x), 15), _mm_unpackhi_epi32(s, s));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * n), _mm_packs_epi32(lo, hi));
    }
#endif
    for (; n < count; n++) {
        out[2 * n] = blip_clamp((blip_long)in[2 * n] * 2 + band[n]);
        out[2 * n + 1] = blip_clamp((blip_long)in[2 * n + 1] * 2 + band[n]);
    }
}

} // namespace

void Dual_Resampler::mix_samples(Blip_Buffer& blip_buf, dsample_t* out)
{
    Blip_Reader sn;
    int const bass_shift = sn.begin(blip_buf);
    const dsample_t* in = sample_buf.begin();
    // out may be sample_buf itself: each frame is read before it is overwritten.
    for (int left = sample_buf_size >> 1; left > 0;) {
        int const count = left < mix_chunk ? left : mix_chunk;
        // The band-limited buffer's integration is one chain through the frame; the mix is not.
        blip_long band[mix_chunk];
        for (int n = 0; n < count; n++) {
            band[n] = sn.read();
            sn.next(bass_shift);
        }
        add_band_limited(in, band, count, out);
        in += count * 2;
        out += count * 2;
        left -= count;
    }
    sn.end(blip_buf);
}

void Dual_Resampler::dual_play(long count, dsample_t* out, Blip_Buffer& blip_buf)
{
    // Leftover of the last frame first.
    long remain = sample_buf_size - buf_pos;
    if (remain) {
        if (remain > count)
            remain = count;
        count -= remain;
        std::memcpy(out, &sample_buf[buf_pos], remain * sizeof *out);
        out += remain;
        buf_pos += remain;
    }

    // Whole frames straight into out.
    while (count >= (long) sample_buf_size) {
        play_frame_(blip_buf, out);
        out += sample_buf_size;
        count -= sample_buf_size;
    }

    // The start of one more frame; the rest waits in sample_buf.
    if (count) {
        play_frame_(blip_buf, sample_buf.begin());
        buf_pos = count;
        std::memcpy(out, sample_buf.begin(), count * sizeof *out);
        out += count;
    }
}
