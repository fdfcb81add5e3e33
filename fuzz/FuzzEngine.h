// The one engine a fuzz target feeds every input to, as the player keeps one: state a file leaves
// behind must not hurt the next. Null if it cannot be made.
#ifndef FUZZ_FUZZENGINE_H
#define FUZZ_FUZZENGINE_H

#include "Music_Emu.h"
#include "krell.h"

inline Music_Emu* fuzzEngine()
{
    static Music_Emu* emu = [] {
        Music_Emu* e = krell_new_emu(krell_vgm_type, 44100);
        if (e)
            e->ignore_silence(true);
        return e;
    }();
    return emu;
}

#endif
