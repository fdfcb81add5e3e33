/*
 * Defines the texts under which settings are stored and some of the values they take; there is no
 * logic here, and code that reads or writes a setting shares only these strings.
 */
#include "Marlinet.h"

namespace Marlinet {

const QString Organization = QStringLiteral("Quillory");
const QString Application = QStringLiteral("marlinet");

const QString OutputDeviceKey = QStringLiteral("outputDevice");
const QString EmulatorOutputDeviceKey = QStringLiteral("emuOutputDevice");
const QString EqualizerBassKey = QStringLiteral("equalizer/bass");
const QString EqualizerTrebleKey = QStringLiteral("equalizer/treble");
// The group name is stored as spelled here; under another spelling, saved sizes would not be found
// and the defaults would apply.
const QString AudioBufferSizeKey = QStringLiteral("buffserSize/audio");
const QString ReadBufferSizeKey = QStringLiteral("buffserSize/read");

const QString Emulator = QStringLiteral("emulator");
const QString KorvelDirect = QStringLiteral("korvelDirect");

const QString LoopCountKey = QStringLiteral("playback/loopCount");
const QString FadeSecondsKey = QStringLiteral("playback/fadeSeconds");
const QString EndOfTrackKey = QStringLiteral("playback/endOfTrack");
const QString VolumeKey = QStringLiteral("playback/volume");
const QString EndStop = QStringLiteral("stop");
const QString EndNext = QStringLiteral("next");
const QString EndRepeat = QStringLiteral("repeat");

} // namespace Marlinet
