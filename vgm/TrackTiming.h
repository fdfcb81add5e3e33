// The timing a VGM header gives a track, and how long it plays when its loop is played a set number
// of times and then faded out. Positions and lengths are samples at 44100 per second.
#ifndef VGM_TRACKTIMING_H
#define VGM_TRACKTIMING_H

#include <QByteArray>

#include <cstdint>

namespace VGM {

struct TrackTiming {
    uint32_t total = 0; // header's total samples
    uint32_t loop = 0; // header's loop samples; 0 when the track does not loop
    // A loop offset is set and the loop lies within the track.
    bool loops() const { return loop > 0 && loop <= total; }
    uint32_t intro() const { return loops() ? total - loop : total; }
};

// Reads the header fields; an image too short for them gives a track of length 0 without loop.
TrackTiming trackTiming(const QByteArray& image);

// What a track plays: intro + loops passes of its loop + the fade, when loops > 0 and it loops;
// otherwise 0, which means "as the track plays by itself". Saturates at UINT32_MAX.
uint32_t playedLength(const TrackTiming& timing, int loops, uint32_t fadeSamples);

// Where the fade begins in a played length: playedLength - fadeSamples (0 when not limited).
uint32_t fadeStart(const TrackTiming& timing, int loops, uint32_t fadeSamples);

} // namespace VGM

#endif
