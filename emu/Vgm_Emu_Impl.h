// The VGM command interpreter of the Korvel emulation: executes the command stream against the
// SN76489, the AY-3-8910, the YM2612 with its 8-bit DAC or instead the YM2413, plus the device's
// own PCM commands: four PCM channels playing out of a sample bank and PCM bursts into the DAC.
//
// Commands (operands little-endian):
//   4F dd  Game Gear stereo     50 dd  SN76489           51 aa dd  YM2413
//   52 aa dd  YM2612 port 0 (aa 2A: DAC sample, aa 2B: DAC enable)    53 aa dd  YM2612 port 1
//   61 nn nn / 62 / 63 / 64 nn / 7n  waits          66  end of data (jump to the loop start)
//   67 cc tt ss ss ss ss ..  data block: replaces the PCM bank
//   8n  PCM channel mix to the DAC, then wait n     A0 aa dd  AY-3-8910
//   96 nn nn nn nn  burst of channel samples        97 xx nn nn nn nn ..  burst of inline samples
//   Dc ll ll  channel c length     Ec oo oo oo oo  channel c offset (FFFFFFFF: stop)     Fc ss  shift
//
// Time: VGM ticks (44100 per second at tempo 1) convert to SN76489 clocks (also the AY-3-8910 and
// DAC time base) and to FM sample pairs with 12-bit fixed-point factors. Every read of the command
// stream, of inline burst data and of the PCM bank stays inside the loaded image and the bank.
#ifndef VGM_EMU_IMPL_H
#define VGM_EMU_IMPL_H

#include "Ay_Apu.h"
#include "Blip_Buffer.h"
#include "Classic_Emu.h"
#include "Dual_Resampler.h"
#include "Sms_Apu.h"
#include "Ym2413_Emu.h"
#include "Ym2612_Emu.h"

#include <cstdint>

// An FM chip rendered in pieces into the current frame, up to the time of each register write.
template<class Emu>
class Ym_Emu : public Emu {
public:
    void enable(bool b) { last_time_ = b ? 0 : disabled_time; }
    bool enabled() const { return last_time_ != disabled_time; }
    void begin_frame(short* out)
    {
        krell_assert(enabled());
        out_ = out;
        last_time_ = 0;
    }
    // Renders up to pair time t of the frame; false when the chip is disabled.
    bool run_until(int t)
    {
        int count = t - last_time_;
        if (count <= 0)
            return true;
        if (!enabled())
            return false;
        last_time_ = t;
        short* p = out_;
        out_ += count * 2;
        Emu::run(count, p);
        return true;
    }

private:
    enum { disabled_time = -1 };
    int last_time_ = disabled_time;
    short* out_ = nullptr;
};

class Vgm_Emu_Impl : public Classic_Emu, protected Dual_Resampler {
public:
    // Silences the four PCM channels.
    void reset();

protected:
    Vgm_Emu_Impl();
    ~Vgm_Emu_Impl() override;

    enum { fm_time_bits = 12 };
    enum { blip_time_bits = 12 };

    // Executes commands until end_time ticks; returns end_time in SN76489 clocks.
    int run_commands(int end_time);
    int to_fm_time(int t) const;
    int to_blip_time(int t) const;
    void write_pcm(int vgm_time, int amp);
    int pcm_read();
    // Length in bytes of a command the interpreter does not know.
    static int command_len(int command);

    int play_frame(blip_time_t blip_time, int sample_count, short* buf) override;
    krell_err_t run_clocks(blip_time_t& clocks, int msec) override;

    // Ends a PCM burst in progress (its inline data may belong to a file that is gone).
    void stop_burst();
    // Starts the command stream at start: time 0, DAC enabled at level 0, no burst.
    void start_stream(const std::uint8_t* start);

    Sms_Apu psg;
    Ay_Apu ay;
    Ym_Emu<Ym2612_Emu> ym2612;
    Ym_Emu<Ym2413_Emu> ym2413;
    Blip_Buffer blip_buf;
    Blip_Synth<blip_med_quality, 1> dac_synth;

    const std::uint8_t* file_begin = nullptr;
    const std::uint8_t* loop_begin = nullptr;
    const std::uint8_t* data_end = nullptr;
    const std::uint8_t* pos = nullptr;
    int vgm_time = 0;
    long vgm_rate = 44100; // VGM ticks per second after tempo
    long fm_time_offset = 0;
    int fm_time_factor = 0;
    int blip_time_factor = 0;

    // The frame's end in SN76489 clocks: writes are never placed after it.
    blip_time_t blip_frame_end = 0;
    // The DAC is heard only when an FM chip is emulated (its buffer is read only then).
    bool dac_audible = false;

    struct Pcm_Channel {
        bool playing = false;
        std::uint32_t pos = 0;   // index into the bank
        std::uint32_t start = 0;
        std::uint16_t length = 0; // 0: until the end of the bank
        std::uint8_t shift = 0;
    };
    enum { pcm_channel_count = 4 };

    krell_vector<std::uint8_t> pcm_bank;
    Pcm_Channel pcm[pcm_channel_count];
    int dac_amp = 0;      // last value sent to the DAC; negative while the DAC is disabled
    int dac_disabled = 0; // 0 when the DAC is enabled, -1 when disabled
    std::uint32_t burst_count = 0;
    std::uint32_t burst_done = 0;
    const std::uint8_t* burst_inline = nullptr; // next inline sample of the burst, or none

private:
    void run_burst(int& t, int end_time);
    blip_time_t psg_time(int t) const;
    void set_pcm_offset(Pcm_Channel& ch, std::uint32_t offset);
};

#endif
