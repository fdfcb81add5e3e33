// Builds seek images of arbitrary bytes at a target taken from the input, then loads the image in
// the engine and renders a little of it. Nothing may crash, hang, read outside the input or hand
// the engine an image it asserts on.
#include "SeekImage.h"

#include "Data_Reader.h"
#include "FuzzEngine.h"
#include "Music_Emu.h"
#include "krell.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Music_Emu* const emu = fuzzEngine();
    if (size < 4 || !emu)
        return 0;
    uint32_t target;
    std::memcpy(&target, data, 4);
    const QByteArray vgm(reinterpret_cast<const char*>(data + 4), int(size - 4));
    const VGM::SeekResult r = VGM::seekImage(vgm, target);
    if (r.image.isEmpty())
        return 0;
    Mem_File_Reader reader(r.image.constData(), long(r.image.size()));
    if (!emu->load(reader) && !emu->start_track(0)) {
        std::vector<short> buf(2048);
        for (int i = 0; i < 4; ++i)
            emu->play(long(buf.size()), buf.data());
    }
    return 0;
}
