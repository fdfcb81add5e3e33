// The sample-producing side of an emulator: output rate, current track, the sample loop with
// silence detection, skipping, fade-out, tempo, voice muting and the equalizer.
//
// A "sample" is one 16-bit value of an interleaved stereo stream, so every count given to play()
// and skip() is even. Calling order: construct, set_buffer (optional), set_sample_rate once, then
// any number of { load, start_track, play/skip ... }. Not thread-safe: the owner serialises calls.
#ifndef MUSIC_EMU_H
#define MUSIC_EMU_H

#include "Krell_File.h"

class Multi_Buffer;

// Treble (dB, for the band-limited synthesis) and bass (Hz, for the channel buffer's high-pass);
// the other eight values are kept but not read.
struct krell_equalizer_t {
    double treble;
    double bass;
    double reserved[8];
};

class Music_Emu : public Krell_File {
public:
    typedef short sample_t;

    ~Music_Emu() override;

    // Once, before any load.
    krell_err_t set_sample_rate(long rate);
    long sample_rate() const { return sample_rate_; }

    krell_err_t start_track(int track);
    int current_track() const { return current_track_; }
    // Writes count samples (count even); after the end of the track, zeros.
    krell_err_t play(long count, sample_t* out);
    // Skips count samples (count even); problems end emulation and become the warning.
    krell_err_t skip(long count);
    // Fades the output out from `start` samples after the track start (negative: before it),
    // halving the gain in even steps so that it is inaudible `length` samples later, when the
    // track ends. After start_track, which clears it.
    void set_fade(long start, long length);
    // True once emulation has ended and every buffered sample has been handed out.
    bool track_ended() const { return track_ended_; }

    using Krell_File::track_info;
    krell_err_t track_info(track_info_t* out) const { return track_info(out, current_track_); }

    int voice_count() const { return voice_count_; }
    const char* const* voice_names() const { return voice_names_; }
    const char* voice_name(int i) const
    {
        krell_assert(i >= 0 && i < voice_count_);
        return voice_names_[i];
    }
    double gain() const { return gain_; }
    double tempo() const { return tempo_; }
    int mute_mask() const { return mute_mask_; }

    // Hand out the emulator's output as it comes: no silence skipped at the start, none cut at the end.
    void ignore_silence(bool b = true) { ignore_silence_ = b; }
    void set_silence_lookahead(int n) { silence_lookahead_ = n; }
    void set_tempo(double t);
    void mute_voices(int mask);
    void set_equalizer(const krell_equalizer_t& eq);
    const krell_equalizer_t& equalizer() const { return equalizer_; }

    virtual void set_buffer(Multi_Buffer*) {}

protected:
    Music_Emu();

    void set_voice_count(int n) { voice_count_ = n; }
    void set_voice_names(const char* const* names) { voice_names_ = names; }
    void remute_voices() { mute_voices(mute_mask_); }
    // Sets the stored equalizer without applying it (for constructors).
    void set_default_equalizer(const krell_equalizer_t& eq) { equalizer_ = eq; }
    // The emulator has reached the end of the track.
    void set_track_ended() { emu_track_ended_ = true; }

    virtual krell_err_t set_sample_rate_(long rate) = 0;
    virtual void set_equalizer_(const krell_equalizer_t&) {}
    virtual void mute_voices_(int mask) = 0;
    virtual void set_tempo_(double) = 0;
    virtual krell_err_t start_track_(int track) = 0;
    virtual krell_err_t play_(long count, sample_t* out) = 0;
    virtual krell_err_t skip_(long count);

    void unload() override;
    void pre_load() override;
    void post_load_() override;

private:
    friend Music_Emu* krell_new_emu(krell_type_t, int);

    static constexpr long buf_size = 2048;        // internal buffer, in samples
    static constexpr int stereo = 2;
    static constexpr int silence_max = 6;         // seconds of silence that end a track
    static constexpr long fade_block_size = 512;  // samples per fade gain step
    static constexpr int fade_start_default = 0x40000000;

    void clear_track_vars();
    void end_track_if_error(krell_err_t err);
    void emu_play(long count, sample_t* out);
    void fill_buf();
    void handle_fade(long count, sample_t* out);

    krell_equalizer_t equalizer_;
    int max_initial_silence_ = 2;
    const char* const* voice_names_;
    int voice_count_ = 0;
    int mute_mask_ = 0;
    double tempo_ = 1.0;
    double gain_ = 1.0;
    long sample_rate_ = 0;

    int current_track_ = -1;
    int out_time_ = 0;
    int emu_time_ = 0;
    bool emu_track_ended_ = true;
    bool track_ended_ = true;
    int fade_start_ = fade_start_default;
    int fade_step_ = 1;
    int silence_lookahead_ = 3;
    bool ignore_silence_ = false;
    long silence_time_ = 0;
    long silence_count_ = 0;
    long buf_remain_ = 0;
    krell_vector<sample_t> buf_;
    Multi_Buffer* effects_buffer_ = nullptr;
};

#endif
