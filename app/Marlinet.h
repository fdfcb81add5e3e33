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

// The window's size and place, its dock panels, and the playlist's column layout (opaque Qt states).
extern const QString WindowGeometryKey;
extern const QString WindowStateKey;
extern const QString PlaylistColumnsKey;
extern const QString PlaylistOptionalColumnsKey;
// Which language of the tags the playlist shows: TitlesEnglish or TitlesOriginal.
extern const QString TitleLanguageKey;
extern const QString TitlesEnglish;
extern const QString TitlesOriginal;
constexpr const char* DefaultTitleLanguage = "english";

} // namespace Marlinet

#endif
