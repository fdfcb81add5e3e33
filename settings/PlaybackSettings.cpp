/*
 * Loads the playback settings in one go and converts the choice at a track's end between its enum
 * and its stored text. endOfTrackFromText and text must stay inverse to each other, so a new
 * choice needs a line in both.
 */
#include "PlaybackSettings.h"

#include "Marlinet.h"

#include <QSettings>

#include <algorithm>

PlaybackSettings PlaybackSettings::read()
{
    // One store object serves all five values, and each number is clamped on reading: a loop count
    // of 150 gives 99, a volume of 250 gives 200.
    const QSettings settings(Marlinet::Organization, Marlinet::Application);
    PlaybackSettings s;
    s.loopCount = std::clamp(settings.value(Marlinet::LoopCountKey, Marlinet::DefaultLoopCount).toInt(), 0,
        Marlinet::MaxLoopCount);
    s.fadeSeconds = std::clamp(settings.value(Marlinet::FadeSecondsKey, Marlinet::DefaultFadeSeconds).toInt(),
        0, Marlinet::MaxFadeSeconds);
    s.endOfTrack = endOfTrackFromText(
        settings.value(Marlinet::EndOfTrackKey, QString::fromLatin1(Marlinet::DefaultEndOfTrack)).toString());
    s.shuffle = settings.value(Marlinet::ShuffleKey, false).toBool();
    s.volume = std::clamp(
        settings.value(Marlinet::VolumeKey, Marlinet::DefaultVolume).toInt(), 0, Marlinet::MaxVolume);
    return s;
}

int PlaybackSettings::readVolume()
{
    // Goes through read so that the volume's default and range are kept in one place.
    return read().volume;
}

PlaybackSettings::EndOfTrack PlaybackSettings::endOfTrackFromText(const QString& text)
{
    if (text == Marlinet::EndNext)
        return EndOfTrack::Next;
    if (text == Marlinet::EndRepeat)
        return EndOfTrack::Repeat;
    if (text == Marlinet::EndRepeatTrack)
        return EndOfTrack::RepeatTrack;
    // Unknown or damaged text ends up here and means Stop.
    return EndOfTrack::Stop;
}

QString PlaybackSettings::text(EndOfTrack end)
{
    // Without a default label, the compiler can warn when a new enumerator is not handled.
    switch (end) {
    case EndOfTrack::Next:
        return Marlinet::EndNext;
    case EndOfTrack::Repeat:
        return Marlinet::EndRepeat;
    case EndOfTrack::RepeatTrack:
        return Marlinet::EndRepeatTrack;
    case EndOfTrack::Stop:
        break;
    }
    return Marlinet::EndStop;
}
