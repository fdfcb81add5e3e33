// Names of the settings store and its keys. Every reader opens the store afresh
// (QSettings(Marlinet::Organization, Marlinet::Application)) and passes the default below, so a
// missing key reads the same everywhere. Keys and values are persisted: never rename them.
#ifndef MARLINET_H
#define MARLINET_H

#include <QString>
#include <QStringList>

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

// What the consumers of the numeric keys accept. The readers below take a stored value outside
// a range as its nearest end, and a value that is no number (a damaged store) as the default;
// the settings pages offer exactly these ranges.
constexpr int MinEqualizer = -100;
constexpr int MaxEqualizer = 100;
// Frames per audio callback. 0 leaves the callback size to the sound card. PortAudio's ALSA host
// divides by zero at 1, and callbacks of a few frames would wake the audio and render threads tens
// of thousands of times a second, so the smallest fixed size is 16. One second at most, so the
// output's sample counts stay far from int limits.
constexpr int MinAudioBufferSize = 16;
constexpr int MaxAudioBufferSize = 44100;
// Audio callbacks per device buffer (the emulated device allocates both buffers at once).
constexpr int MinReadBufferSize = 1;
constexpr int MaxReadBufferSize = 64;

int validEqualizer(int value);
// 0 (or less) gives 0; 1 .. MinAudioBufferSize - 1 gives MinAudioBufferSize.
int validAudioBufferSize(int frames);
int validReadBufferSize(int count);

// The settings as their consumers use them, each read from a store opened afresh.
int readEqualizerBass();
int readEqualizerTreble();
int readAudioBufferSize();
int readReadBufferSize();
// Emulator or KorvelDirect; any other stored value reads as the default.
QString readOutputDevice();
// The stored sound card name; `fallback` when none is stored or the value is no text.
QString readEmulatorOutputDevice(const QString& fallback);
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
// Playback: how often a looping track plays, what follows the end of a track, the emulated
// device's volume. The defaults keep a looping track playing forever and stop at a track's end.
extern const QString LoopCountKey; // 0: forever; 1..99: that many loops, then the fade
extern const QString FadeSecondsKey; // 0..30
extern const QString EndOfTrackKey; // one of the three texts below
extern const QString VolumeKey; // percent, 0..200
extern const QString ShuffleKey; // true: each pass plays the playlist in a fresh random order
extern const QString EndStop;
extern const QString EndNext;
extern const QString EndRepeat;
extern const QString EndRepeatTrack;
constexpr int DefaultLoopCount = 0;
// What the page offers when the user turns the loop count on.
constexpr int DefaultLoopTimes = 2;
constexpr int MaxLoopCount = 99;
constexpr int DefaultFadeSeconds = 3;
constexpr int MaxFadeSeconds = 30;
constexpr const char* DefaultEndOfTrack = "stop";
constexpr int DefaultVolume = 100;
constexpr int MaxVolume = 200;
// The folder the window's file dialogs open in (where the user chose music or a playlist last),
// and the one the WAV export offers; absolute paths, none at first.
extern const QString LastFolderKey;
extern const QString ExportFolderKey;

// The server for MPD clients: whether it runs in the window and in the headless player, the
// addresses and port it listens on (other addresses than the loopback only with a password), the
// password as a derived key (never the password itself), the music folder clients browse and the
// folder of their stored playlists.
extern const QString ServerInWindowKey; // bool
extern const QString ServerHeadlessKey; // bool
extern const QString ServerAddressesKey; // list of IP addresses, "localhost" or "any"
extern const QString ServerPortKey; // 1..65535; 0: any free port (it is written to standard error)
extern const QString ServerPasswordKey; // ServerPassword::derive of the password; empty: none
extern const QString MusicFolderKey;
extern const QString PlaylistsFolderKey;
constexpr bool DefaultServerInWindow = false;
constexpr bool DefaultServerHeadless = true;
constexpr const char* DefaultServerAddress = "127.0.0.1";
constexpr int DefaultServerPort = 6600;

bool readServerEnabled(bool headless);
QStringList readServerAddresses();
// The stored port, or the default where it is no port.
int readServerPort();
QString readServerPassword();
// ~/Music (the user's music folder) and the playlists folder in the user's data folder by default.
QString readMusicFolder();
QString readPlaylistsFolder();

} // namespace Marlinet

#endif
