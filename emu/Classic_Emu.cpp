/*
 * Renders an emulator's voices in frames of the buffer's length and hands out the mixed samples.
 * play_ first drains what is buffered, then runs the chips for one more frame and closes it, until
 * the request is met. The buffer has to be installed before the sample rate or clock is set, since
 * both are passed straight on to it.
 */
#include "Classic_Emu.h"

#include <cstdint>

Classic_Emu::Classic_Emu() = default;

Classic_Emu::~Classic_Emu() = default;

void Classic_Emu::set_buffer(Multi_Buffer* new_buf)
{
    krell_assert(!buf_ && new_buf);
    buf_ = new_buf;
}

krell_err_t Classic_Emu::set_sample_rate_(long rate)
{
    const int buffer_msec = 50;
    krell_assert(buf_); // installed by krell_new_emu before the rate
    return buf_->set_sample_rate(rate, buffer_msec);
}

void Classic_Emu::change_clock_rate(long rate)
{
    clock_rate_ = rate;
    buf_->clock_rate(rate);
}

krell_err_t Classic_Emu::setup_buffer(long rate)
{
    change_clock_rate(rate);
    RETURN_ERR(buf_->set_channel_count(voice_count()));
    set_equalizer(equalizer());
    buf_changed_count_ = buf_->channels_changed_count();
    return nullptr;
}

void Classic_Emu::set_equalizer_(const krell_equalizer_t& eq)
{
    update_eq(blip_eq_t(eq.treble));
    if (buf_)
        buf_->bass_freq(static_cast<int>(eq.bass));
}

void Classic_Emu::mute_voices_(int mask)
{
    Music_Emu::mute_voices_(mask);
    for (int i = voice_count(); i--;) {
        // Bit i mutes voice i: mask 5 with three voices silences 0 and 2 and routes 1.
        if (mask & (1 << i)) {
            set_voice(i, nullptr, nullptr, nullptr);
        } else {
            Multi_Buffer::channel_t ch = buf_->channel(i, voice_types_ ? voice_types_[i] : 0);
            krell_assert((ch.center && ch.left && ch.right) || (!ch.center && !ch.left && !ch.right));
            set_voice(i, ch.center, ch.left, ch.right);
        }
    }
}

krell_err_t Classic_Emu::start_track_(int track)
{
    RETURN_ERR(Music_Emu::start_track_(track));
    buf_->clear();
    return nullptr;
}

krell_err_t Classic_Emu::play_(long count, sample_t* out)
{
    long done = 0;
    while (done < count) {
        done += buf_->read_samples(&out[done], count - done);
        if (done >= count)
            break;
        // Routing is renewed before the chips run, so no voice renders a frame with buffers from
        // an outdated layout.
        if (buf_changed_count_ != buf_->channels_changed_count()) {
            buf_changed_count_ = buf_->channels_changed_count();
            remute_voices();
        }
        int msec = buf_->length();
        // The 64-bit product cannot overflow where long has 32 bits: 50 ms at 50,000,000 Hz is
        // 2,500,000,000 before the division, 2,500,000 ticks after it.
        blip_time_t clocks_emulated = static_cast<blip_time_t>(std::int64_t(msec) * clock_rate_ / 1000);
        RETURN_ERR(run_clocks(clocks_emulated, msec));
        krell_assert(clocks_emulated);
        buf_->end_frame(clocks_emulated);
    }
    return nullptr;
}
