// Names of the settings store and its keys. Every reader opens the store afresh
// (QSettings(Marlinet::Organization, Marlinet::Application)) and passes the default below, so a
// missing key reads the same everywhere. Keys and values are persisted: never rename them.
#ifndef MARLINET_H
#define MARLINET_H

#include <QString>

namespace Marlinet {

extern const QString Organization;
extern const QString Application;

extern const QString OutputDeviceKey;
extern const QString EmulatorOutputDeviceKey;
extern const QString EqualizerBassKey;
extern const QString EqualizerTrebleKey;
extern const QString AudioBufferSizeKey;
extern const QString ReadBufferSizeKey;

extern const QString Emulator;
extern const QString KorvelDirect;

// Defaults of the keys. "emuOutputDevice" defaults to the audio system's default output device,
// which only the audio output can name at run time.
constexpr const char* DefaultOutputDevice = "emulator";
constexpr int DefaultEqualizerBass = 0;
constexpr int DefaultEqualizerTreble = 0;
constexpr int DefaultAudioBufferSize = 1024;
constexpr int DefaultReadBufferSize = 1;

// Playback: how often a looping track plays, what follows the end of a track, the emulated
// device's volume. The defaults keep a looping track playing forever and stop at a track's end.
extern const QString LoopCountKey; // 0: forever; 1..99: that many loops, then the fade
extern const QString FadeSecondsKey; // 0..30
extern const QString EndOfTrackKey; // one of the three texts below
extern const QString VolumeKey; // percent, 0..200
extern const QString EndStop;
extern const QString EndNext;
extern const QString EndRepeat;
constexpr int DefaultLoopCount = 0;
// What the page offers when the user turns the loop count on.
constexpr int DefaultLoopTimes = 2;
constexpr int MaxLoopCount = 99;
constexpr int DefaultFadeSeconds = 3;
constexpr int MaxFadeSeconds = 30;
constexpr const char* DefaultEndOfTrack = "stop";
constexpr int DefaultVolume = 100;
constexpr int MaxVolume = 200;

} // namespace Marlinet

#endif
