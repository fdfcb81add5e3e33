// YM2612 (OPN2) FM synthesiser: six channels of four operators, LFO, timers A/B with CSM key-on,
// channel-3 special mode and the channel-6 DAC switch. Renders finished stereo frames at the rate
// given to set_rate; the caller resamples them.
//
// Contract: call set_rate before anything else; issue writes and runs in time order (a write
// affects every sample produced after it). One thread at a time.
#ifndef YM2612_EMU_H
#define YM2612_EMU_H

#include "krell_common.h"

struct Ym2612_Impl;

class Ym2612_Emu {
public:
    Ym2612_Emu() = default;
    ~Ym2612_Emu();
    Ym2612_Emu(const Ym2612_Emu&) = delete;
    Ym2612_Emu& operator=(const Ym2612_Emu&) = delete;

    // Allocates the chip on first use ("Out of memory" when it cannot), builds the tables for
    // these rates and resets the chip. Asserts 0 < sample_rate < clock_rate.
    krell_err_t set_rate(double sample_rate, double clock_rate);

    // Power-on register state.
    void reset();

    enum { channel_count = 6 };

    // Bit n silences channel n (0..5); a silenced channel does not advance either.
    void mute_voices(int mask);

    // Register write to bank 0 (ports 0/1) or bank 1 (ports 2/3, channels 4..6).
    // addr and data are 8-bit (asserted).
    void write0(int addr, int data);
    void write1(int addr, int data);

    typedef short sample_t;

    // Adds pair_count stereo frames (left, right) into out; never clears it. Sums wrap at 16 bits.
    void run(int pair_count, sample_t* out);

private:
    Ym2612_Impl* impl = nullptr;
};

#endif
