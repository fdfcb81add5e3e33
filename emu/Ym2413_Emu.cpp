/*
 * Owns one OPLL chip: set_rate builds it, and register writes, muting and rendering then go
 * straight to it.
 */
#include "Ym2413_Emu.h"

#include "Opll.h"
#include "krell_common.h"

#include <climits>

Ym2413_Emu::~Ym2413_Emu()
{
    OPLL_delete(opll);
}

int Ym2413_Emu::set_rate(double sample_rate, double clock_rate)
{
    OPLL_delete(opll);
    // Cleared before the early return, so the destructor cannot delete a freed chip again.
    opll = nullptr;
    // Both end up in ints; anything outside (or NaN) cannot be emulated.
    if (!(sample_rate >= 1 && sample_rate <= INT_MAX && clock_rate >= 1 && clock_rate <= INT_MAX))
        return 1;
    // The casts drop fractions: 44100.5 Hz becomes 44100.
    opll = OPLL_new(opll_uint(int(clock_rate)), opll_uint(int(sample_rate)));
    if (!opll)
        return 1;
    OPLL_reset_patch(opll, 0);
    reset();
    return 0;
}

void Ym2413_Emu::reset()
{
    krell_assert(opll);
    OPLL_reset(opll);
    OPLL_reset_patch(opll, 0);
    // Earlier mutes are lost here, so mute_voices must be repeated after reset or set_rate.
    OPLL_setMask(opll, 0);
    OPLL_set_quality(opll, 0);
}

void Ym2413_Emu::write(int addr, int data)
{
    krell_assert(opll);
    OPLL_writeReg(opll, opll_uint(addr), opll_uint(data));
}

void Ym2413_Emu::mute_voices(int mask)
{
    krell_assert(opll);
    OPLL_setMask(opll, opll_uint(mask));
}

void Ym2413_Emu::run(int pair_count, sample_t* out)
{
    krell_assert(opll);
    // A zero or negative count leaves the buffer untouched.
    if (pair_count > 0)
        OPLL_calc_frames(opll, out, pair_count);
}
