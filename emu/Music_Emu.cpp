#include "Music_Emu.h"

#include <climits>

#include "Multi_Buffer.h"

#include <cstdint>
#include <cstring>

namespace {

const char* const default_voice_names[] = {
    "Voice 1", "Voice 2", "Voice 3", "Voice 4", "Voice 5", "Voice 6", "Voice 7", "Voice 8",
};

// Samples within this distance of zero count as silence.
const int silence_threshold = 8;

// Samples at the end of buf[0 .. n) that are silent. buf[0] is a stop mark and never examined,
// so a buffer whose samples after the first are all silent reports n.
long count_silence(const Music_Emu::sample_t* buf, long n)
{
    long i = n;
    while (--i > 0) {
        int s = buf[i];
        if (s < -silence_threshold || s > silence_threshold)
            return n - 1 - i;
    }
    return n;
}

// unit halved every step units of x, linearly approximated in between.
int int_log(long x, int step, int unit)
{
    long shift = x / step;
    long fraction = (x - shift * step) * unit / step;
    if (shift >= 31)
        return 0;
    return static_cast<int>(((unit - fraction) + fraction / 2) >> shift);
}

// out_time keeps counting after the end of a track; let it wrap instead of overflowing.
int add_wrapping(int a, long b)
{
    return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned long>(b));
}

} // namespace

Music_Emu::Music_Emu()
    : voice_names_(default_voice_names)
{
    equalizer_ = krell_equalizer_t();
    equalizer_.treble = -1.0;
    equalizer_.bass = 60.0;
}

Music_Emu::~Music_Emu() { delete effects_buffer_; }

void Music_Emu::clear_track_vars()
{
    current_track_ = -1;
    out_time_ = 0;
    emu_time_ = 0;
    emu_track_ended_ = true;
    track_ended_ = true;
    fade_start_ = fade_start_default;
    fade_step_ = 1;
    silence_time_ = 0;
    silence_count_ = 0;
    buf_remain_ = 0;
    warning();
}

void Music_Emu::unload()
{
    voice_count_ = 0;
    clear_track_vars();
    Krell_File::unload();
}

void Music_Emu::pre_load()
{
    krell_assert(sample_rate_);
    Krell_File::pre_load();
}

void Music_Emu::post_load_()
{
    set_tempo(tempo_);
    remute_voices();
}

krell_err_t Music_Emu::set_sample_rate(long rate)
{
    krell_assert(!sample_rate_);
    RETURN_ERR(set_sample_rate_(rate));
    RETURN_ERR(buf_.resize(buf_size));
    sample_rate_ = rate;
    return nullptr;
}

void Music_Emu::set_equalizer(const krell_equalizer_t& eq)
{
    equalizer_ = eq;
    set_equalizer_(eq);
}

void Music_Emu::mute_voices(int mask)
{
    krell_assert(sample_rate_);
    mute_mask_ = mask;
    mute_voices_(mask);
}

void Music_Emu::mute_voices_(int) {}

void Music_Emu::set_tempo(double t)
{
    krell_assert(sample_rate_);
    const double min_tempo = 0.02;
    const double max_tempo = 4.00;
    if (t < min_tempo)
        t = min_tempo;
    if (t > max_tempo)
        t = max_tempo;
    tempo_ = t;
    set_tempo_(t);
}

krell_err_t Music_Emu::start_track_(int) { return nullptr; }

krell_err_t Music_Emu::start_track(int track)
{
    clear_track_vars();
    if (track < 0 || track >= track_count())
        return "Invalid track";
    current_track_ = track;
    RETURN_ERR(start_track_(track));
    emu_track_ended_ = false;
    track_ended_ = false;

    if (!ignore_silence_) {
        // Begin with the first buffer that holds sound, looking at most max_initial_silence ahead.
        while (emu_time_ < max_initial_silence_ * stereo * sample_rate_) {
            fill_buf();
            if (buf_remain_ || emu_track_ended_)
                break;
        }
        emu_time_ = static_cast<int>(buf_remain_);
        out_time_ = 0;
        silence_time_ = 0;
        silence_count_ = 0;
    }
    return track_ended() ? warning() : nullptr;
}

void Music_Emu::end_track_if_error(krell_err_t err)
{
    if (err) {
        emu_track_ended_ = true;
        set_warning(err);
    }
}

krell_err_t Music_Emu::skip_(long count)
{
    // Far skips run with every voice muted: the chips keep their state, the synthesis costs less.
    const long threshold = 30000;
    if (count > threshold) {
        int saved_mask = mute_mask_;
        mute_voices(~0);
        krell_err_t err = nullptr;
        while (count > threshold / 2 && !emu_track_ended_ && !err) {
            count -= buf_size;
            err = play_(buf_size, buf_.begin());
        }
        mute_voices(saved_mask);
        RETURN_ERR(err);
    }
    while (count > 0 && !emu_track_ended_) {
        long n = count < buf_size ? count : buf_size;
        count -= n;
        RETURN_ERR(play_(n, buf_.begin()));
    }
    return nullptr;
}

krell_err_t Music_Emu::skip(long count)
{
    krell_assert(current_track_ >= 0);
    out_time_ = add_wrapping(out_time_, count);

    long n = count < silence_count_ ? count : silence_count_;
    silence_count_ -= n;
    count -= n;
    n = count < buf_remain_ ? count : buf_remain_;
    buf_remain_ -= n;
    count -= n;

    if (count > 0 && !emu_track_ended_) {
        emu_time_ = add_wrapping(emu_time_, count);
        end_track_if_error(skip_(count));
    }
    if (!(silence_count_ | buf_remain_))
        track_ended_ |= emu_track_ended_;
    return nullptr;
}

void Music_Emu::emu_play(long count, sample_t* out)
{
    emu_time_ = add_wrapping(emu_time_, count);
    bool running = current_track_ >= 0 && !emu_track_ended_;
    krell_err_t err = running ? play_(count, out) : nullptr;
    // A failed emulator may have left anything in out; the rest of the track is silence.
    if (err || !running)
        std::memset(out, 0, static_cast<size_t>(count) * sizeof *out);
    end_track_if_error(err);
}

void Music_Emu::fill_buf()
{
    krell_assert(!buf_remain_);
    if (!emu_track_ended_) {
        emu_play(buf_size, buf_.begin());
        long silence = count_silence(buf_.begin(), buf_size);
        if (silence < buf_size) {
            silence_time_ = emu_time_ - silence;
            buf_remain_ = buf_size;
            return;
        }
    }
    silence_count_ += buf_size;
}

void Music_Emu::set_fade(long start, long length)
{
    // The gain is below audibility after fade_halvings halvings, each `step` blocks long.
    const long fade_halvings = 8;
    long step = length / (fade_block_size * fade_halvings);
    fade_step_ = step < 1 ? 1 : (step > INT_MAX ? INT_MAX : static_cast<int>(step));
    // A start before the track start (a track begun inside its fade) fades from part-way down.
    if (start < -fade_start_default)
        start = -fade_start_default;
    fade_start_ = start < fade_start_default ? static_cast<int>(start) : fade_start_default;
}

void Music_Emu::handle_fade(long count, sample_t* out)
{
    const int shift = 14;
    const int unit = 1 << shift;
    const int min_gain = unit >> 8; // below this the fade is over
    for (long i = 0; i < count; i += fade_block_size) {
        int gain = int_log(static_cast<long>((std::int64_t(out_time_) + i - fade_start_) / fade_block_size),
            fade_step_, unit);
        if (gain < min_gain)
            track_ended_ = emu_track_ended_ = true;
        sample_t* io = &out[i];
        for (long n = count - i < fade_block_size ? count - i : fade_block_size; n; --n, ++io)
            *io = static_cast<sample_t>((*io * gain) >> shift);
    }
}

krell_err_t Music_Emu::play(long count, sample_t* out)
{
    if (track_ended_) {
        std::memset(out, 0, static_cast<size_t>(count) * sizeof *out);
    } else {
        krell_assert(current_track_ >= 0);
        krell_assert(count % 2 == 0);
        krell_assert(emu_time_ >= out_time_);

        long pos = 0;
        if (silence_count_) {
            // Look ahead for sound; a long enough silence ends the track.
            std::int64_t ahead_time
                = silence_lookahead_ * (std::int64_t(out_time_) + count - silence_time_) + silence_time_;
            while (emu_time_ < ahead_time && !(buf_remain_ || emu_track_ended_))
                fill_buf();

            pos = silence_count_ < count ? silence_count_ : count;
            std::memset(out, 0, static_cast<size_t>(pos) * sizeof *out);
            silence_count_ -= pos;

            if (emu_time_ - silence_time_ > silence_max * stereo * sample_rate_) {
                track_ended_ = emu_track_ended_ = true;
                silence_count_ = 0;
                buf_remain_ = 0;
            }
        }

        if (buf_remain_) {
            long n = buf_remain_ < count - pos ? buf_remain_ : count - pos;
            std::memcpy(&out[pos], buf_.begin() + (buf_size - buf_remain_), static_cast<size_t>(n) * sizeof *out);
            buf_remain_ -= n;
            pos += n;
        }

        long remain = count - pos;
        if (remain) {
            emu_play(remain, out + pos);
            track_ended_ |= emu_track_ended_;
            if (!ignore_silence_ || out_time_ > fade_start_) {
                long silence = count_silence(out + pos, remain);
                if (silence < remain)
                    silence_time_ = emu_time_ - silence;
                if (emu_time_ - silence_time_ >= buf_size)
                    fill_buf(); // the next call looks ahead
            }
        }

        if (out_time_ > fade_start_)
            handle_fade(count, out);
    }
    out_time_ = add_wrapping(out_time_, count);
    return nullptr;
}
