/*
 * Stateless rules for whether data can play, how a device starts part-way and which entry comes
 * next. Unplayable data yields a reason text, playable data an empty one. A start either keeps the
 * track and skips into it, or swaps in a seek image with the target as offset.
 */
#include "PlaybackPolicy.h"

#include "SeekImage.h"
#include "VgmFields.h"

#include <algorithm>
#include <cstdint>

namespace PlaybackPolicy {

namespace {

    const int HeaderSize = 0x40;
    // Longest skip the YM2612 makes within about a second on one core.
    const uint32_t LongestFmSkip = 10u * 60u * 44100u;

    using VGM::le32At;
    using VGM::Ym2413ClockField;
    using VGM::Ym2612ClockField;

} // namespace

QString unplayableReason(const QByteArray& vgm)
{
    if (vgm.isEmpty())
        return QStringLiteral("The file cannot be read");
    if (vgm.size() <= HeaderSize || !vgm.startsWith("Vgm "))
        return QStringLiteral("Wrong file type for this emulator");
    return QString();
}

Start startAt(const QByteArray& vgm, uint32_t target, bool emulated)
{
    Start s;
    s.data = vgm;
    if (target == 0)
        return s;
    // The size check keeps the clock reads inside the data. The masks drop the top two bits, so
    // those alone do not count as a clock. Exactly ten minutes (26460000 samples) still skips
    // muted.
    const bool slowSkip = vgm.size() > HeaderSize
        && ((le32At(vgm, Ym2413ClockField) & 0x3FFFFFFF) != 0
            || ((le32At(vgm, Ym2612ClockField) & 0x3FFFFFFF) != 0 && target > LongestFmSkip));
    if (emulated && !slowSkip) {
        s.startSample = int(std::min<uint32_t>(target, INT32_MAX));
        return s;
    }
    const VGM::SeekResult image = VGM::seekImage(vgm, target);
    if (image.image.isEmpty()) {
        // Without an image, the emulated device takes the slow skip; hardware starts from the
        // beginning.
        s.startSample = emulated ? int(std::min<uint32_t>(target, INT32_MAX)) : 0;
        return s;
    }
    s.data = image.image;
    s.startSample = int(std::min<uint32_t>(target, INT32_MAX));
    s.offsetOnly = true;
    return s;
}

int nextEntry(int current, int count, PlaybackSettings::EndOfTrack end)
{
    if (count <= 0 || end == PlaybackSettings::EndOfTrack::Stop)
        return -1;
    if (end == PlaybackSettings::EndOfTrack::RepeatTrack)
        return current >= 0 && current < count ? current : -1;
    // A current of -1 gives entry 0; the last row, 2 of 3, falls through to the wrap.
    if (current + 1 < count)
        return current + 1;
    return end == PlaybackSettings::EndOfTrack::Repeat ? 0 : -1;
}

} // namespace PlaybackPolicy
