// Entry points of the krell engine: the type record that names an emulator and says how to build it,
// and the functions that create and delete an engine instance.
//
// krell_new_emu(type, rate) gives a ready engine (sample rate set, channel buffer installed when
// the type asks for one) or null when the type is null or something could not be allocated.
// krell_delete frees the engine with everything it owns; null is allowed.
#ifndef KRELL_H
#define KRELL_H

class Music_Emu;

struct krell_type_t_ {
    const char* system;         // system name reported in the track information
    int track_count;            // tracks of a file that does not say
    Music_Emu* (*new_emu)();    // null when out of memory
    Music_Emu* (*new_info)();   // information-only reader; may be null
    const char* extension;
    int flags;                  // krell_flag_effects_buffer
};
typedef const krell_type_t_* krell_type_t;

// Flag of krell_type_t_::flags: the emulator renders through an Effects_Buffer.
const int krell_flag_effects_buffer = 1;

// The VGM emulator (Vgm_Emu).
extern const krell_type_t krell_vgm_type;

// A rate of -1 asks for the information reader of the type instead of a player.
Music_Emu* krell_new_emu(krell_type_t type, int sample_rate);
void krell_delete(Music_Emu*);

#endif
