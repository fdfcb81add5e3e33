// Loads arbitrary bytes as a VGM image, starts the track, renders a few frames and reads the
// track information, as the emulated device does. Nothing in a file may crash the engine, trip
// one of its assertions, hang it or make it read outside the image.
//
// One engine serves every input, as in the player: state a file leaves behind (a burst in
// progress, PCM channels pointing into the old bank) must not hurt the next one.
#include "Data_Reader.h"
#include "FuzzEngine.h"
#include "Music_Emu.h"
#include "krell.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Music_Emu* const emu = fuzzEngine();
    if (!emu)
        return 0;
    // The engine keeps its own copy; give it exactly the input, no slack to read into.
    std::vector<uint8_t> image(data, data + size);
    Mem_File_Reader reader(image.data(), static_cast<long>(image.size()));
    if (!emu->load(reader)) {
        track_info_t info;
        emu->track_info(&info);
        if (!emu->start_track(0)) {
            short buf[1024 * 2];
            for (int i = 0; i < 4; ++i)
                emu->play(1024 * 2, buf);
            emu->skip(40000); // long enough for the muted fast path
            emu->play(1024 * 2, buf);
        }
        emu->warning();
    }
    return 0;
}
