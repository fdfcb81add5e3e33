/*
 * Derives a track's length, loop and fade start from its VGM header, adding in 64 bits and capping
 * results at 32.
 */
#include "TrackTiming.h"

#include "VgmFields.h"

#include <algorithm>

namespace VGM {

namespace {

    // One past the loop samples field at 0x20, the last one read.
    const int FieldsEnd = 0x24;

    uint32_t saturate(uint64_t v)
    {
        return uint32_t(std::min<uint64_t>(v, UINT32_MAX));
    }

} // namespace

TrackTiming trackTiming(const QByteArray& image)
{
    TrackTiming t;
    if (image.size() < FieldsEnd)
        return t;
    t.total = le32At(image, TotalSamplesField);
    // Loop samples without a loop offset are ignored, so loops() stays false.
    if (le32At(image, LoopOffsetField) != 0)
        t.loop = le32At(image, LoopSamplesField);
    return t;
}

uint32_t fadeStart(const TrackTiming& timing, int loops, uint32_t)
{
    if (loops <= 0 || !timing.loops())
        return 0;
    // Total 1000, loop 600, 2 passes: 400 + 1200 = 1600.
    return saturate(uint64_t(timing.intro()) + uint64_t(loops) * timing.loop);
}

uint32_t playedLength(const TrackTiming& timing, int loops, uint32_t fadeSamples)
{
    if (loops <= 0 || !timing.loops())
        return 0;
    return saturate(uint64_t(fadeStart(timing, loops, fadeSamples)) + fadeSamples);
}

} // namespace VGM
