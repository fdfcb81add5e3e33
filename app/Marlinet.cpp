#include "Marlinet.h"

namespace Marlinet {

const QString Organization = QStringLiteral("Quillory");
const QString Application = QStringLiteral("marlinet");

const QString OutputDeviceKey = QStringLiteral("outputDevice");
const QString EmulatorOutputDeviceKey = QStringLiteral("emuOutputDevice");
const QString EqualizerBassKey = QStringLiteral("equalizer/bass");
const QString EqualizerTrebleKey = QStringLiteral("equalizer/treble");
const QString AudioBufferSizeKey = QStringLiteral("buffserSize/audio");
const QString ReadBufferSizeKey = QStringLiteral("buffserSize/read");

const QString Emulator = QStringLiteral("emulator");
const QString KorvelDirect = QStringLiteral("korvelDirect");

const QString WindowGeometryKey = QStringLiteral("window/geometry");
const QString WindowStateKey = QStringLiteral("window/state");
const QString PlaylistColumnsKey = QStringLiteral("playlist/columns");
const QString PlaylistOptionalColumnsKey = QStringLiteral("playlist/optionalColumns");
const QString TitleLanguageKey = QStringLiteral("playlist/titles");
const QString TitlesEnglish = QStringLiteral("english");
const QString TitlesOriginal = QStringLiteral("original");

} // namespace Marlinet
