/*
 * Builds a player from its type record step by step, deleting the half-built engine when a later
 * step fails.
 */
#include "krell.h"

#include "Effects_Buffer.h"
#include "Music_Emu.h"

#include <new>

Music_Emu* krell_new_emu(krell_type_t type, int rate)
{
    if (!type)
        return nullptr;
    // Has to come before the rate <= 0 test, which would reject -1.
    if (rate == -1)
        return type->new_info ? type->new_info() : nullptr;
    if (rate <= 0)
        return nullptr;

    Music_Emu* me = type->new_emu();
    if (!me)
        return nullptr;
    if (type->flags & krell_flag_effects_buffer) {
        Effects_Buffer* buf = new (std::nothrow) Effects_Buffer(false);
        if (!buf) {
            delete me;
            return nullptr;
        }
        me->effects_buffer_ = buf;
        me->set_buffer(buf);
    }
    // A non-null result here means failure.
    if (me->set_sample_rate(rate)) {
        delete me;
        return nullptr;
    }
    return me;
}

void krell_delete(Music_Emu* me) { delete me; }
