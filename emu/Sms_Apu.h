// SN76489 programmable sound generator (three square voices, one noise voice) with the Game Gear
// stereo extension, emulated at the register level. It never produces samples: every change of
// a voice's level goes to a Blip_Synth at the exact input-clock tick.
//
// Registers (data port, one byte per write):
//   1 cc t dddd   latch voice cc (3 = noise) and register t (0 = tone / noise control,
//                 1 = attenuation), data dddd into the low bits
//   0 -dddddd     more data for the latched register (the high six tone bits)
//   attenuation   0 loudest .. 15 off
//   tone N        10 bits; the square toggles every 16 x N ticks (pitch = clock / (32 x N))
//   noise         bits 0-1 rate (ticks per half step 256, 512, 1024, or square 2's period),
//                 bit 2 white (1) or periodic (0); every write restarts the shift register
// Game Gear stereo port: bit i routes voice i to the right, bit i + 4 to the left.
//
// Contract: within a frame, writes come in non-decreasing time order and end_frame() is given a
// time no earlier than any write of the frame. Times are input-clock ticks from the frame start.
#ifndef SMS_APU_H
#define SMS_APU_H

#include "Blip_Buffer.h"

struct Sms_Osc {
    // Index 0 is always null (no side selected); 1 = right, 2 = left, 3 = centre.
    Blip_Buffer* outputs[4];
    Blip_Buffer* output; // outputs[output_select]
    int output_select;
    int delay;    // ticks from the end of the last run to the next transition
    int last_amp; // level currently represented in output
    int volume;

    Sms_Osc();
    void reset();
};

struct Sms_Square : Sms_Osc {
    typedef Blip_Synth<blip_good_quality, 1> Synth;

    int period; // ticks per half cycle: the 10-bit tone value x 16
    int phase;
    Synth* synth;

    void reset();
    void run(blip_time_t time, blip_time_t end_time);
};

struct Sms_Noise : Sms_Osc {
    typedef Blip_Synth<blip_med_quality, 1> Synth;

    const int* period; // one of the fixed noise periods, or square 2's period
    unsigned shifter;
    int feedback; // taps XORed in when a 1 is shifted out
    Synth synth;

    void reset();
    void run(blip_time_t time, blip_time_t end_time);
};

class Sms_Apu {
public:
    enum { osc_count = 4 };

    Sms_Apu();
    Sms_Apu(const Sms_Apu&) = delete;
    Sms_Apu& operator=(const Sms_Apu&) = delete;

    void volume(double v);
    void treble_eq(blip_eq_t const& eq);

    // Routes voice index (0..2 squares, 3 noise); the three buffers are all set or all null
    // (null mutes the voice, which is then not run at all).
    void osc_output(int index, Blip_Buffer* center, Blip_Buffer* left, Blip_Buffer* right);
    void output(Blip_Buffer* center, Blip_Buffer* left, Blip_Buffer* right);
    void output(Blip_Buffer* b) { output(b, b, b); }

    // Noise feedback pattern and shift-register width as a VGM header gives them; 0 for either
    // means the SN76489 of the Master System (pattern 0x0009, 16 bits).
    void reset(unsigned feedback = 0, int noise_width = 0);

    void write_data(blip_time_t time, int data);
    void write_ggstereo(blip_time_t time, int data);

    // Runs to time and starts a new frame there.
    void end_frame(blip_time_t time);

private:
    Sms_Osc* oscs[osc_count];
    Sms_Square squares[3];
    Sms_Square::Synth square_synth; // shared by the squares
    blip_time_t last_time;
    int latch;
    Sms_Noise noise;
    int noise_feedback;
    int looped_feedback;

    void run_until(blip_time_t end_time);
};

#endif
