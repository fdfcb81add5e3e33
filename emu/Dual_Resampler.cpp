#include "Dual_Resampler.h"

#include <cstring>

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

void Dual_Resampler::mix_samples(Blip_Buffer& blip_buf, dsample_t* out)
{
    Blip_Reader sn;
    int const bass = sn.begin(blip_buf);
    const dsample_t* in = sample_buf.begin();
    // out may be sample_buf itself: each frame is read before it is overwritten.
    for (int n = sample_buf_size >> 1; n--;) {
        blip_long s = sn.read();
        blip_long l = (blip_long) in[0] * 2 + s;
        blip_long r = (blip_long) in[1] * 2 + s;
        sn.next(bass);
        out[0] = blip_clamp(l);
        out[1] = blip_clamp(r);
        in += 2;
        out += 2;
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
