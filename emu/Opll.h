// YM2413 (OPLL) chip core: one plain OPLL record driven by free functions.
//
// Legend
//   registers  0x00..0x07 user instrument (modulator / carrier bytes), 0x0E rhythm (bit 5 mode,
//              bits 4..0 BD SD TOM CYM HH), 0x10+c F-number low 8 bits, 0x20+c bit 5 sustain,
//              bit 4 key, bits 3..1 block, bit 0 F-number bit 8, 0x30+c instrument (high nibble)
//              and volume (low nibble) of channel c = 0..8
//   slots      2c modulator and 2c+1 carrier of channel c; in rhythm mode 12/13 bass drum,
//              14 hi-hat, 15 snare, 16 tom, 17 cymbal
//   patches    2n modulator half and 2n+1 carrier half of instrument n (0 user, 1..15 melodic,
//              16..18 the rhythm pseudo-instruments)
//   phase      18-bit counter, sine index = phase >> 9
//   level      0.1875 dB steps; 256 and above is silence
//   envelope   7 bits of 0.375 dB (counter >> 15 of a 22-bit counter; 0x400000 is the end)
//
// The constant tables are built once per process (thread-safe) and only read afterwards; the
// tables that depend on clock and rate belong to each chip, so chips never disturb each other.
#ifndef OPLL_H
#define OPLL_H

#include <cstdint>

typedef uint64_t opll_uint; // counters, steps, table values
typedef int64_t opll_int; // outputs, feedback, amplitudes

enum {
    OPLL_SLOT_COUNT = 18,
    OPLL_CHANNEL_COUNT = 9,
    OPLL_INSTRUMENT_COUNT = 19,
    OPLL_PATCH_COUNT = 2 * OPLL_INSTRUMENT_COUNT,
    OPLL_REG_COUNT = 0x40,
    OPLL_MODULATOR_WAVE_CENTRE = 1024,
    OPLL_MODULATOR_WAVE_SPAN = 2560
};

// Mute mask bits beyond the melodic channels 0..8.
enum {
    OPLL_MASK_HH = 1 << 9,
    OPLL_MASK_CYM = 1 << 10,
    OPLL_MASK_TOM = 1 << 11,
    OPLL_MASK_SD = 1 << 12,
    OPLL_MASK_BD = 1 << 13
};

enum OPLL_eg_state { OPLL_ATTACK, OPLL_DECAY, OPLL_SUSHOLD, OPLL_SUSTAIN, OPLL_RELEASE, OPLL_FINISH };

// One operator half of an instrument.
struct __OPLL_PATCH {
    opll_uint tl, fb, eg_type, mult, ar, dr, sl, rr, ksr, ksl, am, vib, wave;
};

struct __OPLL_SLOT {
    const __OPLL_PATCH* patch;
    opll_uint is_carrier;
    opll_int feedback;
    opll_int output[2]; // current and previous
    const uint16_t* wave_table;
    opll_uint phase, phase_step, phase_out;
    opll_uint fnum, block, volume;
    opll_uint sustain;
    opll_uint total_level;
    opll_uint rate_ks;
    opll_uint eg_state;
    opll_uint eg_counter, eg_step, eg_out;
};

// Tables that depend on nothing; shared read-only by every chip.
struct OPLL_tables {
    opll_uint pmtable[256];
    opll_uint amtable[256];
    int16_t DB2LIN_TABLE[1024];
    uint16_t AR_ADJUST_TABLE[128];
    opll_uint tllTable[16][8][64][4];
    opll_uint rksTable[2][8][2];
    uint16_t fullsintable[512];
    uint16_t halfsintable[512];
    __OPLL_PATCH default_patch[OPLL_PATCH_COUNT];
    // The two sine tables again, each repeated over OPLL_MODULATOR_WAVE_SPAN entries: entry
    // OPLL_MODULATOR_WAVE_CENTRE + k of a wave is its entry k & 511 for every k a modulator's
    // sine index plus its feedback term reaches (-1020..1530), which so needs no wrap.
    uint16_t modulator_wave[2 * OPLL_MODULATOR_WAVE_SPAN];
};

// Tables that depend on the chip's clock and sample rate.
struct OPLL_rate_tables {
    opll_uint dphaseTable[512][8][16];
    opll_uint dphaseARTable[16][16];
    opll_uint dphaseDRTable[16][16];
    opll_uint pm_dphase;
    opll_uint am_dphase;
};

struct OPLL {
    uint8_t regs[OPLL_REG_COUNT];
    opll_uint slot_on_flag[OPLL_SLOT_COUNT];
    opll_uint pm_phase, lfo_pm, am_phase, lfo_am;
    opll_uint noise_seed;
    opll_uint patch_number[OPLL_CHANNEL_COUNT];
    opll_uint key_status[OPLL_CHANNEL_COUNT];
    __OPLL_SLOT slots[OPLL_SLOT_COUNT];
    __OPLL_PATCH patches[OPLL_PATCH_COUNT];
    opll_uint mask;

    opll_uint clk; // input clock, Hz
    opll_uint rate; // sample rate, Hz
    int quality;
    const OPLL_tables* tables;
    OPLL_rate_tables rate_tables;
};

// The 19 built-in instruments in the layout of registers 0x00..0x07, padded to 16 bytes.
extern const uint8_t OPLL_default_inst[OPLL_INSTRUMENT_COUNT][16];

// New chip at clock and sample rate (Hz) with the built-in instruments, reset. Null when it
// cannot be allocated, or when rate is 0 or clock below 72 (no native sample rate).
OPLL* OPLL_new(opll_uint clock, opll_uint rate);
void OPLL_delete(OPLL* opll);
void OPLL_reset(OPLL* opll);
// Copies built-in patch set `set` (only 0 exists) into the chip's patches.
void OPLL_reset_patch(OPLL* opll, int set);
void OPLL_copyPatch(OPLL* opll, int num, const __OPLL_PATCH* patch);
// Decodes one 8-byte instrument dump into its modulator and carrier halves (patch[0], patch[1]).
void OPLL_dump2patch(const uint8_t* dump, __OPLL_PATCH* patch);
void OPLL_writeReg(OPLL* opll, opll_uint reg, opll_uint data);
// Returns the previous mask.
opll_uint OPLL_setMask(OPLL* opll, opll_uint mask);
// Only quality 0 (plain operation at the sample rate) exists.
void OPLL_set_quality(OPLL* opll, int quality);
void OPLL_set_rate(OPLL* opll, opll_uint rate);
// One mono sample.
int16_t OPLL_calc(OPLL* opll);
// count samples, exactly as count calls of OPLL_calc make them, each written as a stereo frame
// (the same value left and right) into out[0 .. 2 x count - 1].
void OPLL_calc_frames(OPLL* opll, int16_t* out, int count);

#endif
