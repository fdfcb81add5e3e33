// A Classic_Emu with one square voice on a Blip_Synth, for testing the channel-buffer machinery
// without a real chip. Its "file" is "SQR" followed by the half period in clocks (16-bit
// little-endian) and the amplitude (8-bit); the chip runs at square_clock_rate.
#ifndef SQUARE_EMU_H
#define SQUARE_EMU_H

#include "Classic_Emu.h"

class SquareEmu : public Classic_Emu {
public:
    static constexpr long square_clock_rate = 1000000;

    SquareEmu();
    static Music_Emu* create();
    // The type record of this emulator (with an Effects_Buffer).
    static krell_type_t type_record();

    double last_treble = 0;
    int frames = 0;

protected:
    krell_err_t load_mem_(const unsigned char* data, long size) override;
    krell_err_t track_info_(track_info_t*, int) const override { return nullptr; }
    void set_tempo_(double) override {}
    krell_err_t start_track_(int track) override;
    void set_voice(int i, Blip_Buffer* center, Blip_Buffer* left, Blip_Buffer* right) override;
    void update_eq(const blip_eq_t& eq) override;
    krell_err_t run_clocks(blip_time_t& clocks, int msec) override;

private:
    Blip_Synth<blip_good_quality, 1> synth_;
    Blip_Buffer* out_ = nullptr;
    int half_period_ = 0;
    int amp_ = 0;
    int phase_ = 1;
    int last_amp_ = 0;
    blip_time_t next_ = 0; // next transition, from the start of the frame
};

#endif
