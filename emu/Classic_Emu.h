// An emulator that renders its sound chips through a channel buffer (a Multi_Buffer), in frames of
// the buffer's length: voices get their Blip_Buffers from the buffer by voice type, the emulator
// runs its chips for one frame's clock ticks, and the buffer mixes them to stereo.
#ifndef CLASSIC_EMU_H
#define CLASSIC_EMU_H

#include "Blip_Buffer.h"
#include "Multi_Buffer.h"
#include "Music_Emu.h"

class Classic_Emu : public Music_Emu {
public:
    // Installs the channel buffer (not owned); once, before the sample rate is set.
    void set_buffer(Multi_Buffer* new_buf) override;

protected:
    Classic_Emu();
    ~Classic_Emu() override;

    // Clocks the buffer at clock_rate, gives it the voice count and applies the equalizer.
    krell_err_t setup_buffer(long clock_rate);
    long clock_rate() const { return clock_rate_; }
    void change_clock_rate(long rate);
    // One type code per voice (see Multi_Buffer::channel); the table must outlive the emulator.
    void set_voice_types(const int* types) { voice_types_ = types; }

    krell_err_t set_sample_rate_(long rate) override;
    void set_equalizer_(const krell_equalizer_t& eq) override;
    void mute_voices_(int mask) override;
    krell_err_t start_track_(int track) override;
    krell_err_t play_(long count, sample_t* out) override;

    // Routes voice i to the three buffers (all null: muted).
    virtual void set_voice(int i, Blip_Buffer* center, Blip_Buffer* left, Blip_Buffer* right) = 0;
    virtual void update_eq(const blip_eq_t& eq) = 0;
    // Runs the chips for one frame of msec milliseconds, nominally clocks ticks long; the
    // emulator may replace clocks with the frame's real end time, which must not be zero.
    virtual krell_err_t run_clocks(blip_time_t& clocks, int msec) = 0;

private:
    Multi_Buffer* buf_ = nullptr;
    const int* voice_types_ = nullptr;
    long clock_rate_ = 0;
    unsigned buf_changed_count_ = 0;
};

#endif
