/*
 * Mixes a centre, a left and a right band-limited buffer into interleaved 16-bit stereo. Voices
 * get their buffers through channel, end_frame closes the frame and notes whether a side was
 * written, and read_samples then picks the mono or the stereo mix. stereo_remain carries that
 * choice across reads, counted in frames. Buffers left out of a mix still advance by the same
 * number of frames.
 */
#include "Effects_Buffer.h"

#include <cstring>

Effects_Buffer::Effects_Buffer(bool center_only)
    : Multi_Buffer(2)
    , config_()
    , stereo_remain(0)
    , buf_count(center_only ? max_buf_count - 4 : max_buf_count)
    , reverb_pos(0)
    , echo_pos(0)
{
    set_depth(0.0);
}

void Effects_Buffer::set_depth(double d)
{
    float f = (float) d;
    config_t c;
    c.pan_1 = -0.6f * f;
    c.pan_2 = 0.6f * f;
    c.reverb_delay = 88.0;
    c.echo_delay = 61.0;
    // The pans use the full depth, the levels a depth capped at 0.5: depth 1.0 gives pans of -0.6
    // and 0.6, reverb 0.25 and echo 0.15.
    if (f > 0.5f)
        f = 0.5f;
    c.reverb_level = 0.5f * f;
    c.echo_level = 0.30f * f;
    c.delay_variance = 18.0;
    c.effects_enabled = d > 0.0;
    config(c);
}

void Effects_Buffer::config(config_t const& cfg)
{
    channels_changed();
    config_ = cfg;
    for (channel_t& c : chan_types) {
        c.center = &bufs[0];
        c.left = &bufs[1];
        c.right = &bufs[2];
    }
    // With the reduced set all three outputs share the centre, so no voice is handed a buffer that
    // set_sample_rate skipped.
    if (buf_count < max_buf_count) {
        for (channel_t& c : chan_types) {
            c.left = c.center;
            c.right = c.center;
        }
    }
}

krell_err_t Effects_Buffer::set_sample_rate(long rate, int msec)
{
    if (!echo_buf.size())
        RETURN_ERR(echo_buf.resize(echo_size));
    if (!reverb_buf.size())
        RETURN_ERR(reverb_buf.resize(reverb_size));

    for (int i = 0; i < buf_count; i++)
        RETURN_ERR(bufs[i].set_sample_rate(rate, msec));

    config(config_);
    clear();
    // Passes on the length bufs[0] settled on, as msec may be blip_max_length rather than a real
    // duration.
    return Multi_Buffer::set_sample_rate(bufs[0].sample_rate(), bufs[0].length());
}

void Effects_Buffer::clock_rate(long rate)
{
    for (int i = 0; i < buf_count; i++)
        bufs[i].clock_rate(rate);
}

void Effects_Buffer::bass_freq(int freq)
{
    for (int i = 0; i < buf_count; i++)
        bufs[i].bass_freq(freq);
}

void Effects_Buffer::clear()
{
    stereo_remain = 0;
    echo_pos = 0;
    reverb_pos = 0;
    if (echo_buf.size())
        std::memset(echo_buf.begin(), 0, echo_size * sizeof *echo_buf.begin());
    if (reverb_buf.size())
        std::memset(reverb_buf.begin(), 0, reverb_size * sizeof *reverb_buf.begin());
    for (int i = 0; i < buf_count; i++)
        bufs[i].clear();
}

Multi_Buffer::channel_t Effects_Buffer::channel(int index, int type)
{
    return chan_types[channel_entry(index, type)];
}

int Effects_Buffer::channel_entry(int index, int type)
{
    int out = 2;
    if (!type) {
        // Untyped voices repeat every five: indexes 0 to 4 give entries 0, 1, 2, 2, 2.
        out = index % 5;
        if (out > 2)
            out = 2;
    } else if (!(type & noise_type) && (type & type_index_mask) % 3 != 0) {
        // Index bits of 1 and 2 give entries 1 and 0; noise and multiples of three keep entry 2.
        out = type & 1;
    }
    return out;
}

void Effects_Buffer::end_frame(blip_time_t clock_count)
{
    int modified = 0;
    for (int i = 0; i < buf_count; i++) {
        // Bit i stands for bufs[i], so the 6 tested below means buffer 1 or 2.
        modified |= (bufs[i].clear_modified() != 0) << i;
        bufs[i].end_frame(clock_count);
    }
    // Once a side buffer has been written, mix in stereo until everything buffered so far,
    // kernel latency included, has been read, so the tail of a side voice is not lost.
    if ((modified & 6) && buf_count == max_buf_count)
        stereo_remain = bufs[0].samples_avail() + bufs[0].output_latency();
}

long Effects_Buffer::samples_avail() const
{
    return bufs[0].samples_avail() * 2;
}

long Effects_Buffer::read_samples(blip_sample_t* out, long total_samples)
{
    krell_assert(total_samples % 2 == 0);

    long frames = bufs[0].samples_avail();
    // Requests count samples, buffers count frames: with 10 frames ready, a request for 8 samples
    // takes 4 frames and returns 8.
    if (frames > total_samples / 2)
        frames = total_samples / 2;

    if (frames > 0) {
        int active_bufs = 1;
        // The whole block is mixed in stereo even when stereo_remain ends inside it, hence the
        // floor at 0 below.
        if (stereo_remain > 0) {
            mix_stereo(out, frames);
            active_bufs = 3;
        } else {
            mix_mono(out, frames);
        }
        stereo_remain -= frames;
        if (stereo_remain < 0)
            stereo_remain = 0;

        for (int i = 0; i < buf_count; i++) {
            if (i < active_bufs)
                bufs[i].remove_samples(frames);
            else
                bufs[i].remove_silence(frames); // keeps the unread buffers in time
        }
    }
    return frames * 2;
}

void Effects_Buffer::mix_mono(blip_sample_t* out, long frames)
{
    Blip_Reader c;
    int const bass = c.begin(bufs[0]);
    for (long n = frames; n--;) {
        blip_sample_t s = blip_clamp(c.read());
        c.next(bass);
        out[0] = s;
        out[1] = s;
        out += 2;
    }
    // Stores the running sum, so the next read continues the waveform without a jump.
    c.end(bufs[0]);
}

void Effects_Buffer::mix_stereo(blip_sample_t* out, long frames)
{
    Blip_Reader c;
    Blip_Reader l;
    Blip_Reader r;
    // The centre buffer's bass shift for all three, as they share one setting.
    int const bass = c.begin(bufs[0]);
    l.begin(bufs[1]);
    r.begin(bufs[2]);
    for (long n = frames; n--;) {
        blip_long cs = c.read();
        blip_long left = cs + l.read();
        blip_long right = cs + r.read();
        c.next(bass);
        l.next(bass);
        r.next(bass);
        // Clamping waits for the sum: a centre of 40000 and a left of -10000 give 30000, where
        // clamping first would give 22767.
        out[0] = blip_clamp(left);
        out[1] = blip_clamp(right);
        out += 2;
    }
    c.end(bufs[0]);
    l.end(bufs[1]);
    r.end(bufs[2]);
}
