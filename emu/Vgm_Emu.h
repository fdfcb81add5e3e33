// The engine's VGM player: loads a VGM image, checks its header, picks the FM chip it uses and
// the rates, starts the track, routes and mutes the voices and reports lengths and GD3 texts.
//
// Header fields read (little-endian, 32-bit unless noted):
//   00 "Vgm "      08 version      0C SN76489 clock      10 YM2413 clock     14 GD3 offset (from 14)
//   18 total samples    1C loop offset (from 1C)    20 loop samples
//   28 SN76489 feedback (16-bit)    2A SN76489 shift register width (8-bit)
//   2C YM2612 clock     34 data offset (from 34; versions above 1.4F)
#ifndef VGM_EMU_H
#define VGM_EMU_H

#include "Vgm_Emu_Impl.h"

class Vgm_Emu : public Vgm_Emu_Impl {
public:
    Vgm_Emu();
    ~Vgm_Emu() override;

    static Music_Emu* create();

    enum { header_size = 0x40 };
    // The loaded file's header (header_size bytes), or null.
    const unsigned char* header() const { return file_begin; }
    // The GD3 block (12-byte block header and its data) and its size in bytes, or null.
    const unsigned char* gd3_data(int* size) const;

    // The FM chip emulated for the loaded file.
    bool uses_fm() const { return uses_fm_; }

protected:
    krell_err_t load_mem_(const unsigned char* data, long size) override;
    krell_err_t track_info_(track_info_t* out, int track) const override;
    krell_err_t set_sample_rate_(long rate) override;
    void set_tempo_(double t) override;
    void mute_voices_(int mask) override;
    krell_err_t start_track_(int track) override;
    krell_err_t play_(long count, sample_t* out) override;
    void set_voice(int i, Blip_Buffer* center, Blip_Buffer* left, Blip_Buffer* right) override;
    void update_eq(const blip_eq_t& eq) override;
    void unload() override;

private:
    krell_err_t setup_fm();
    krell_err_t setup_fm_chips(long ym2612_clock, long ym2413_clock);
    long data_start() const;

    double fm_rate = 0;
    long psg_rate = 0;
    bool uses_fm_ = false;
};

#endif
