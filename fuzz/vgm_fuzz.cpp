// Loads arbitrary bytes as a VGM image, starts the track, renders a few frames and reads the
// track information, as the emulated device does. Nothing in a file may crash the engine, trip
// one of its assertions, hang it or make it read outside the image.
#include "Data_Reader.h"
#include "Music_Emu.h"
#include "krell.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Music_Emu* emu = krell_new_emu(krell_vgm_type, 44100);
    if (!emu)
        return 0;
    emu->ignore_silence(true);
    // The engine keeps its own copy; give it exactly the input, no slack to read into.
    std::vector<uint8_t> image(data, data + size);
    Mem_File_Reader reader(image.data(), static_cast<long>(image.size()));
    if (!emu->load(reader)) {
        track_info_t info;
        emu->track_info(&info);
        if (!emu->start_track(0)) {
            short buf[2048 * 2];
            for (int i = 0; i < 8; ++i)
                emu->play(2048 * 2, buf);
            emu->skip(44100);
            emu->play(2048 * 2, buf);
        }
        emu->warning();
    }
    krell_delete(emu);
    return 0;
}
