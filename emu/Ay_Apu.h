// AY-3-8910 / YM2149 programmable sound generator: three square channels, one shared noise
// generator, one shared envelope generator and a mixer. Like the SN76489 it only reports level
// changes to a Blip_Synth at exact clock times.
//
// Registers:
//   0-5   tone period of channels A, B, C: fine (8 bits), coarse (4 bits); TP = 12-bit value,
//         the square toggles every 16 x TP ticks (pitch = clock / (32 x TP)); TP 0 acts as 1
//   6     noise period (5 bits), 32 ticks a unit
//   7     mixer: bits 0-2 tone off for A..C, bits 3-5 noise off for A..C
//   8-10  level of A..C: bits 0-3 fixed level, bit 4 follow the envelope
//   11-12 envelope period, fine and coarse (16 bits), 32 ticks a unit
//   13    envelope shape: bit 0 hold, 1 alternate, 2 attack, 3 continue; writing restarts it
//   14-15 I/O ports (stored only)
//
// Contract: writes come in non-decreasing time order within a frame; end_frame() is given a time
// no earlier than any write of the frame. Times are driving-clock ticks from the frame start.
#ifndef AY_APU_H
#define AY_APU_H

#include "Blip_Buffer.h"

#include <cstdint>

class Ay_Apu {
public:
    enum { osc_count = 3 };
    enum { reg_count = 16 };
    enum { amp_range = 255 };

    Ay_Apu();
    Ay_Apu(const Ay_Apu&) = delete;
    Ay_Apu& operator=(const Ay_Apu&) = delete;

    void reset();
    void volume(double v);
    void treble_eq(blip_eq_t const& eq);

    // Null mutes a channel: it is then not run at all.
    void osc_output(int index, Blip_Buffer* b);
    void output(Blip_Buffer* b);

    // Writes data (8 bits) to register addr (below reg_count) at the given time.
    void write(blip_time_t time, int addr, int data);

    // Runs to time and starts a new frame there.
    void end_frame(blip_time_t time);

private:
    struct osc_t {
        blip_time_t period; // 16 x tone value, never 0
        blip_time_t delay;  // ticks from the end of the last run to the next tone transition
        short last_amp;     // level currently in output
        short phase;
        Blip_Buffer* output;
    };

    osc_t oscs[osc_count];
    blip_time_t last_time;
    std::uint8_t regs[reg_count];

    struct {
        blip_time_t delay; // ticks to the next noise step
        std::uint32_t lfsr;
    } noise;

    struct {
        blip_time_t delay; // ticks to the next envelope step; 0 restarts it at the next run
        const std::uint8_t* wave; // the selected shape, indexed by pos + 48
        int pos;                  // -48 .. -1: step within the shape
        std::uint8_t modes[8][48]; // every shape's 48 amplitudes
    } env;

    Blip_Synth<blip_good_quality, 1> synth_;

    void write_data_(int addr, int data);
    void run_until(blip_time_t final_end_time);
};

#endif
