#include "TrackTiming.h"

#include <algorithm>

namespace VGM {

namespace {

    const int TotalSamplesField = 0x18;
    const int LoopOffsetField = 0x1C;
    const int LoopSamplesField = 0x20;
    const int FieldsEnd = 0x24;

    uint32_t le32(const QByteArray& data, int at)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(data.constData()) + at;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }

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
    t.total = le32(image, TotalSamplesField);
    if (le32(image, LoopOffsetField) != 0)
        t.loop = le32(image, LoopSamplesField);
    return t;
}

uint32_t fadeStart(const TrackTiming& timing, int loops, uint32_t)
{
    if (loops <= 0 || !timing.loops())
        return 0;
    return saturate(uint64_t(timing.intro()) + uint64_t(loops) * timing.loop);
}

uint32_t playedLength(const TrackTiming& timing, int loops, uint32_t fadeSamples)
{
    if (loops <= 0 || !timing.loops())
        return 0;
    return saturate(uint64_t(fadeStart(timing, loops, fadeSamples)) + fadeSamples);
}

} // namespace VGM
