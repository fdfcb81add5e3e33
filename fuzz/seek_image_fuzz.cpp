// The register-state walk over arbitrary bytes, at a target taken from the input: builds the seek
// image, loads it in the engine and renders a little of it; reads the voices there by a walk and
// by the prepared timeline, which must agree (and list the voices the header alone gives). Nothing
// may crash, hang, read outside the input or hand the engine an image it asserts on.
#include "SeekWalk.h"
#include "VoiceState.h"

#include "Data_Reader.h"
#include "FuzzEngine.h"
#include "Music_Emu.h"
#include "krell.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void checkVoices(const uint8_t* vgm, size_t size, uint32_t target)
{
    const VGM::VoiceTimeline timeline(vgm, size);
    const std::vector<VGM::Voice> listed = VGM::voicesOf(vgm, size);
    if (timeline.error().empty() && listed.size() != timeline.voices().size()) {
        std::fprintf(stderr, "the header's voices are not the timeline's\n");
        std::abort();
    }
    std::vector<VGM::VoiceState> states;
    for (uint64_t at : { uint64_t(target), uint64_t(target) + timeline.firstPassEnd() }) {
        timeline.stateAt(at, states);
        const VGM::VoiceReading walked = VGM::voicesAt(vgm, size, at);
        if (states != walked.states) {
            std::fprintf(
                stderr, "the timeline and the walk disagree at %llu\n", static_cast<unsigned long long>(at));
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Music_Emu* const emu = fuzzEngine();
    if (size < 4 || !emu)
        return 0;
    uint32_t target;
    std::memcpy(&target, data, 4);
    const uint8_t* vgm = data + 4;
    checkVoices(vgm, size - 4, target);
    const VGM::SeekImageBytes r = VGM::seekImageBytes(vgm, size - 4, target);
    if (r.image.empty())
        return 0;
    Mem_File_Reader reader(r.image.data(), long(r.image.size()));
    if (!emu->load(reader) && !emu->start_track(0)) {
        std::vector<short> buf(2048);
        for (int i = 0; i < 4; ++i)
            emu->play(long(buf.size()), buf.data());
    }
    return 0;
}
