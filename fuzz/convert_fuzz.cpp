// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the converter from the published VGM format, as a file from anywhere
// would reach it. Nothing may crash it, hang it, make it read outside the input or allocate past
// its limits. What it returns must itself be a file the device plays as it stands (converting it
// again changes nothing), and must load and play in the engine without tripping an assertion.
// The check that adding a file makes agrees: what it refuses does not play, and what it takes and
// the converter converts loads.
// Where DAC streams play from held copies, the image must render sample for sample as the one that
// writes every stream write as a command of its own.
#include "Data_Reader.h"
#include "FuzzEngine.h"
#include "Music_Emu.h"
#include "VgmCheck.h"
#include "VgmConverter.h"
#include "krell.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The first samples of an image on an engine of its own, so neither render inherits the other's
// PCM channels; empty when the engine refuses the image.
std::vector<short> firstSamples(const std::vector<uint8_t>& image)
{
    struct Deleter {
        void operator()(Music_Emu* e) const { krell_delete(e); }
    };
    std::unique_ptr<Music_Emu, Deleter> emu(krell_new_emu(krell_vgm_type, 44100));
    std::vector<short> out;
    if (!emu)
        return out;
    emu->ignore_silence(true);
    Mem_File_Reader reader(image.data(), static_cast<long>(image.size()));
    if (emu->load(reader) || emu->start_track(0))
        return out;
    out.resize(16384);
    for (size_t at = 0; at < out.size(); at += 1024)
        if (emu->play(1024, out.data() + at))
            break;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Music_Emu* const emu = fuzzEngine();
    // Small limits keep every run quick; the code paths are those of the real ones.
    VgmConversionLimits limits;
    limits.maxInflated = size_t(8) << 20;
    limits.maxImage = size_t(8) << 20;

    const std::vector<uint8_t> input(data, data + size);
    std::vector<uint8_t> plain;
    std::string why;
    VGM::FileCheck check;
    if (unpackVgm(input.data(), input.size(), plain, why, limits))
        check = VGM::checkVgm(plain.data(), plain.size());
    else
        check.error = VGM::cannotUnpack(why);

    const VgmConversion r = convertVgm(input, limits);
    if (!r.ok()) {
        if (!r.image.empty())
            abort();
        return 0;
    }
    if (r.unchanged && r.image != input)
        abort();
    if (!r.unchanged) {
        const VgmConversion again = convertVgm(r.image, limits);
        if (!again.ok() || !again.unchanged || !again.dropped.empty())
            abort();
    }
    if (!r.unchanged) {
        VgmConversionLimits today = limits;
        today.heldCopies = false;
        const VgmConversion writes = convertVgm(input, today);
        if (writes.ok() && writes.image != r.image && firstSamples(writes.image) != firstSamples(r.image))
            abort();
    }
    if (emu) {
        Mem_File_Reader reader(r.image.data(), static_cast<long>(r.image.size()));
        const bool loads = !emu->load(reader);
        if (loads != check.ok())
            abort();
        if (loads && !emu->start_track(0)) {
            short buf[512];
            emu->play(512, buf);
        }
    }
    return 0;
}
