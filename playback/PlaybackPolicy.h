// The playback core's decisions, kept apart from its state: whether data can be played,
// how a device starts a track part-way, which entry follows the end of a track.
#ifndef PLAYBACKPOLICY_H
#define PLAYBACKPOLICY_H

#include "PlaybackSettings.h"
#include "TrackTiming.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace PlaybackPolicy {

// Why the data cannot be played, or an empty text: the engine's own words where it has them.
QString unplayableReason(const QByteArray& vgm);

// How to hand a device a track started `target` samples in.
struct Start {
    QByteArray data;
    int startSample = 0;
    bool offsetOnly = false;
};
// The emulated device skips with its engine muted where that is fast (its YM2413 keeps muted
// channels running, and long YM2612 skips take seconds); otherwise, and always for the hardware,
// which cannot skip, it gets a seek image with the target as offset. A target of 0 is the track.
Start startAt(const QByteArray& vgm, uint32_t target, bool emulated);

// The entry after `current` of `count` at the end of a track, -1 to stop there.
int nextEntry(int current, int count, PlaybackSettings::EndOfTrack end);

} // namespace PlaybackPolicy

#endif
