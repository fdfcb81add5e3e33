// The playback settings as both device kinds and the playback core read them: loop count and fade,
// the choice at the end of a track, shuffle, the emulated device's volume. Read afresh from the store each
// time; values outside their ranges are brought inside.
#ifndef PLAYBACKSETTINGS_H
#define PLAYBACKSETTINGS_H

#include "TrackTiming.h"

#include <QString>

#include <cstdint>

struct PlaybackSettings {
    // Stop after each track, play the next entry, repeat the playlist, repeat the track.
    enum class EndOfTrack { Stop, Next, Repeat, RepeatTrack };

    int loopCount = 0; // 0: a looping track plays forever
    int fadeSeconds = 3;
    EndOfTrack endOfTrack = EndOfTrack::Stop;
    int volume = 100; // percent
    bool shuffle = false;

    static PlaybackSettings read();
    static int readVolume();
    static EndOfTrack endOfTrackFromText(const QString& text);
    static QString text(EndOfTrack end);

    uint32_t fadeSamples() const { return uint32_t(fadeSeconds) * 44100u; }
    // The played length of a track under these settings; 0 when the track plays as by itself
    // (no loop count, or a track without loop).
    uint32_t playedLength(const VGM::TrackTiming& timing) const
    {
        return VGM::playedLength(timing, loopCount, fadeSamples());
    }
    uint32_t fadeStart(const VGM::TrackTiming& timing) const
    {
        return VGM::fadeStart(timing, loopCount, fadeSamples());
    }
};

#endif
