// YM2413 (OPLL) FM synthesiser as the VGM interpreter drives it: nine two-operator channels, or six
// channels plus five drums in rhythm mode, rendered at the rate given to set_rate.
//
// Contract: set_rate must succeed before any other call. Samples are 16-bit, two per frame (left,
// right, both the same mono value); run overwrites its buffer. One thread per object; separate
// objects share nothing writable and may run on different threads.
#ifndef YM2413_EMU_H
#define YM2413_EMU_H

struct OPLL;

class Ym2413_Emu {
public:
    typedef short sample_t;
    enum { out_chan_count = 2 };

    Ym2413_Emu() = default;
    ~Ym2413_Emu();
    Ym2413_Emu(const Ym2413_Emu&) = delete;
    Ym2413_Emu& operator=(const Ym2413_Emu&) = delete;

    // Replaces any previous chip with a new one (sample_rate and clock_rate in Hz), loads the
    // built-in instruments and resets it. Returns 0 on success, non-zero when the chip cannot be
    // created (no memory, or a clock or rate outside what the chip can be emulated at); the
    // object then holds no chip.
    int set_rate(double sample_rate, double clock_rate);

    // Power-on state with the built-in instruments, nothing muted.
    void reset();

    // One register write (address masked to 6 bits, data to 8 bits).
    void write(int addr, int data);

    // Bit c (0..8) mutes melodic channel c; bits 9..13 mute hi-hat, cymbal, tom, snare, bass drum.
    void mute_voices(int mask);

    // Renders pair_count frames into out (2 x pair_count samples).
    void run(int pair_count, sample_t* out);

private:
    OPLL* opll = nullptr;
};

#endif
