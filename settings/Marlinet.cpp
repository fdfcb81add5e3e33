/*
 * Defines the names of the settings keys and their values, and turns what is stored under some of
 * them into usable settings. Numbers go through readInt, which supplies the default, and the
 * equalizer and buffer readers then pass them to a valid function that brings them into range;
 * plain text goes through readText. Both helpers fetch their value with stored, so nothing is
 * cached here and the readers can be called in any order. The playback keys are only defined here:
 * PlaybackSettings reads them itself.
 */
#include "Marlinet.h"

#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

#include <algorithm>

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

namespace {

    // A missing key gives an invalid QVariant, which lets callers tell it from a stored 0 or an
    // empty text. The value is returned as a copy, so it outlives the temporary QSettings.
    QVariant stored(const QString& key)
    {
        return QSettings(Organization, Application).value(key);
    }

    // A stored number, or `defaultValue` when the key is missing or holds no number.
    int readInt(const QString& key, int defaultValue)
    {
        // toInt returns 0 on failure as well, so only ok tells a damaged value from a stored 0.
        // Numbers kept as text convert too: "1024" reads as 1024.
        bool ok = false;
        const int value = stored(key).toInt(&ok);
        return ok ? value : defaultValue;
    }

    // Stored text; `fallback` for a missing key and for values of other kinds (lists, rectangles,
    // byte arrays of a hand-edited store).
    QString readText(const QString& key, const QString& fallback)
    {
        const QVariant value = stored(key);
        // An invalid QVariant is not of type QString, so a missing key takes the fallback here
        // too. Stored empty text still counts as text and is returned; callers that cannot use it,
        // such as the folder readers, test for it themselves.
        return value.typeId() == QMetaType::QString ? value.toString() : fallback;
    }

} // namespace

// Brings a value to the nearest end of the range: 150 gives 100, -150 gives -100.
int validEqualizer(int value)
{
    return std::clamp(value, MinEqualizer, MaxEqualizer);
}

int validAudioBufferSize(int frames)
{
    // Must come before the clamp, which would turn 0 into 16 and lose its meaning of "no fixed
    // size". With it, -3 gives 0, 5 gives 16, 1024 stays and 50000 gives 44100.
    if (frames <= 0)
        return 0;
    return std::clamp(frames, MinAudioBufferSize, MaxAudioBufferSize);
}

int validReadBufferSize(int count)
{
    return std::clamp(count, MinReadBufferSize, MaxReadBufferSize);
}

int readEqualizerBass()
{
    return validEqualizer(readInt(EqualizerBassKey, DefaultEqualizerBass));
}

int readEqualizerTreble()
{
    return validEqualizer(readInt(EqualizerTrebleKey, DefaultEqualizerTreble));
}

int readAudioBufferSize()
{
    return validAudioBufferSize(readInt(AudioBufferSizeKey, DefaultAudioBufferSize));
}

int readReadBufferSize()
{
    return validReadBufferSize(readInt(ReadBufferSizeKey, DefaultReadBufferSize));
}

QString readOutputDevice()
{
    const QString kind = readText(OutputDeviceKey, QString::fromLatin1(DefaultOutputDevice));
    // The comparison is exact, case included. One of the two constants is returned, never other
    // stored text, so callers need to handle only these two.
    return kind == KorvelDirect ? KorvelDirect : Emulator;
}

QString readEmulatorOutputDevice(const QString& fallback)
{
    return readText(EmulatorOutputDeviceKey, fallback);
}
const QString WindowGeometryKey = QStringLiteral("window/geometry");
const QString WindowStateKey = QStringLiteral("window/state");
const QString PlaylistColumnsKey = QStringLiteral("playlist/columns");
const QString PlaylistOptionalColumnsKey = QStringLiteral("playlist/optionalColumns");
const QString TitleLanguageKey = QStringLiteral("playlist/titles");
const QString TitlesEnglish = QStringLiteral("english");
const QString TitlesOriginal = QStringLiteral("original");
const QString LoopCountKey = QStringLiteral("playback/loopCount");
const QString FadeSecondsKey = QStringLiteral("playback/fadeSeconds");
const QString EndOfTrackKey = QStringLiteral("playback/endOfTrack");
const QString VolumeKey = QStringLiteral("playback/volume");
const QString EndStop = QStringLiteral("stop");
const QString EndNext = QStringLiteral("next");
const QString EndRepeat = QStringLiteral("repeat");
const QString EndRepeatTrack = QStringLiteral("repeatTrack");
const QString ShuffleKey = QStringLiteral("playback/shuffle");
const QString ServerInWindowKey = QStringLiteral("server/inWindow");
const QString ServerHeadlessKey = QStringLiteral("server/headless");
const QString ServerAddressesKey = QStringLiteral("server/addresses");
const QString ServerPortKey = QStringLiteral("server/port");
const QString ServerPasswordKey = QStringLiteral("server/password");
const QString MusicFolderKey = QStringLiteral("server/musicFolder");
const QString PlaylistsFolderKey = QStringLiteral("server/playlistsFolder");

bool readServerEnabled(bool headless)
{
    // The window and the headless player have separate keys and separate defaults, so switching
    // the server on for one leaves the other as it was.
    const QVariant value = stored(headless ? ServerHeadlessKey : ServerInWindowKey);
    const bool fallback = headless ? DefaultServerHeadless : DefaultServerInWindow;
    // "true"/"false" as the store writes them, 1/0 by hand; anything else is the default.
    const QString text = value.toString().trimmed().toLower();
    // A value that is a real bool also becomes "true" or "false" through toString, and trimming
    // and lower-casing let " TRUE " count. "yes" matches neither test and gives the default.
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return fallback;
}

QStringList readServerAddresses()
{
    // A hand-written "a, b" reads as a list; one address as text.
    const QVariant value = stored(ServerAddressesKey);
    QStringList addresses;
    // A list is taken as it is, text is split at commas, and any other kind, a missing key
    // included, gives the default address.
    const QStringList parts = value.typeId() == QMetaType::QStringList ? value.toStringList()
        : value.typeId() == QMetaType::QString ? value.toString().split(QLatin1Char(','))
                                                : QStringList { QString::fromLatin1(DefaultServerAddress) };
    // Blank parts are dropped, so "localhost, ,any" gives two addresses. A stored value made only
    // of blanks gives an empty list, not the default.
    for (const QString& part : parts)
        if (!part.trimmed().isEmpty())
            addresses.append(part.trimmed());
    return addresses;
}

int readServerPort()
{
    const int port = readInt(ServerPortKey, DefaultServerPort);
    // A number outside the range gives the default, not the nearest end: 70000 reads as 6600 and
    // not as 65535, a port nobody chose. 0 is inside the range and is kept.
    return port >= 0 && port <= 65535 ? port : DefaultServerPort;
}

// Returns the stored text without looking at its form; ServerPassword::isDerivedKey and
// ServerPassword::matches judge that.
QString readServerPassword()
{
    return readText(ServerPasswordKey, QString());
}

QString readMusicFolder()
{
    const QString fallback = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    const QString folder = readText(MusicFolderKey, fallback);
    // readText lets stored empty text through, so it is replaced here; an empty folder setting
    // thus means the same as a missing one.
    return folder.isEmpty() ? fallback : folder;
}

QString readPlaylistsFolder()
{
    // Qt builds AppDataLocation from the names set on QCoreApplication, not from Organization and
    // Application above, so the default folder follows the running program's names.
    const QString fallback = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/playlists");
    const QString folder = readText(PlaylistsFolderKey, fallback);
    return folder.isEmpty() ? fallback : folder;
}

const QString LastFolderKey = QStringLiteral("dialogs/lastFolder");
const QString ExportFolderKey = QStringLiteral("dialogs/exportFolder");

} // namespace Marlinet
