/*
 * Turns the playback core's entries into compact JSON and back, and keeps the file in step with
 * the core. restore() loads the file and only then connects to the core's signals, so loading
 * schedules no write of its own. From there an entry change marks the cached entries JSON stale,
 * and it or a state change starts the timer that ends in save(). save() encodes the entries again
 * only when they are stale, joins them with the current index and leaves the disk alone when the
 * bytes equal those last written.
 */
#include "RememberedPlaylist.h"

#include "PlaybackCore.h"
#include "Player.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include <climits>
#include <iterator>
#include <utility>

namespace {

const QString FormatKey = QStringLiteral("format");
const QString FormatName = QStringLiteral("marlinet-playlist");
const QString VersionKey = QStringLiteral("version");
const QString CurrentKey = QStringLiteral("current");
const QString EntriesKey = QStringLiteral("entries");
const QString PathKey = QStringLiteral("path");
const QString TitleKey = QStringLiteral("title");
const QString ArtistKey = QStringLiteral("artist");
const QString AlbumKey = QStringLiteral("album");
const QString LengthKey = QStringLiteral("length");
const QString SystemKey = QStringLiteral("system");
const QString ChipsKey = QStringLiteral("chips");
// The header's timing in samples, so the playlist shows what an entry plays with a loop count.
const QString SamplesKey = QStringLiteral("samples");
const QString LoopSamplesKey = QStringLiteral("loopSamples");
// Which language of the tag the texts are in, and the other language's texts where they differ.
const QString LanguageKey = QStringLiteral("language");
const QString OtherKey = QStringLiteral("other");
const QString English = QStringLiteral("english");
const QString Original = QStringLiteral("original");
constexpr int FormatVersion = 1;

// Fractions are cut, so 12.7 reads as 12, while -1 and 3000000000 give the fallback. The range is
// checked before the cast because converting a double that does not fit in an int is undefined.
int boundedInt(const QJsonValue& value, int fallback)
{
    if (!value.isDouble())
        return fallback;
    const double d = value.toDouble();
    return d >= 0 && d <= INT_MAX ? static_cast<int>(d) : fallback;
}

// A sample count of the header's 32 bits; anything else (a damaged file) reads as 0.
quint32 boundedSamples(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    return d >= 0 && d <= double(UINT32_MAX) ? static_cast<quint32>(d) : 0;
}

} // namespace

RememberedPlaylist::RememberedPlaylist(Player* window, const QString& filePath)
    : RememberedPlaylist(window->core(), filePath)
{
}

RememberedPlaylist::RememberedPlaylist(PlaybackCore* core, const QString& filePath)
    : core_(core)
    , filePath_(filePath)
    , saveTimer_(new QTimer(this))
{
    saveTimer_->setSingleShot(true);
    saveTimer_->setInterval(SaveDelayMs);
    connect(saveTimer_, &QTimer::timeout, this, &RememberedPlaylist::save);
}

RememberedPlaylist::~RememberedPlaylist()
{
    // A running timer means a change that is not on disk yet. The timer is a child object and
    // still alive here, since QObject deletes children after this body.
    if (saveTimer_->isActive())
        save();
}

QString RememberedPlaylist::defaultFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("playlist.json"));
}

QByteArray RememberedPlaylist::encodeEntries(const QList<PlaylistItem>& items)
{
    QJsonArray entries;
    for (const PlaylistItem& item : items) {
        QJsonObject entry { { PathKey, item.path() }, { TitleKey, item.title() },
            { ArtistKey, item.artist() }, { AlbumKey, item.album() }, { LengthKey, item.length() } };
        if (!item.system().isEmpty())
            entry.insert(SystemKey, item.system());
        if (!item.chips().isEmpty())
            entry.insert(ChipsKey, QJsonArray::fromStringList(item.chips()));
        // A known length of 0 is written too, because decode() takes the presence of the number as
        // the sign that the timing is known. The loop length is left out at 0, which is what a
        // missing value reads back as.
        if (item.timingKnown()) {
            entry.insert(SamplesKey, qint64(item.totalSamples()));
            if (item.loopSamples())
                entry.insert(LoopSamplesKey, qint64(item.loopSamples()));
        }
        if (item.language() != PlaylistItem::Language::Unknown) {
            entry.insert(
                LanguageKey, item.language() == PlaylistItem::Language::Original ? Original : English);
            // Most tags have one language only: the other texts are the same and not written.
            const PlaylistItem::Texts& other = item.otherTexts();
            QJsonObject differing;
            // Both arrays list title, artist, album and system in the same order, as the loop
            // compares them by index. If only the titles differ, only the title goes into "other".
            // An empty text beside a shown one differs as well and is written as an empty string.
            const std::pair<const QString&, const QString&> pairs[] = { { TitleKey, other.title },
                { ArtistKey, other.artist }, { AlbumKey, other.album }, { SystemKey, other.system } };
            const QString* shown[] = { &item.title(), &item.artist(), &item.album(), &item.system() };
            for (size_t i = 0; i < std::size(pairs); ++i) {
                if (pairs[i].second != *shown[i])
                    differing.insert(pairs[i].first, pairs[i].second);
            }
            if (!differing.isEmpty())
                entry.insert(OtherKey, differing);
        }
        entries.append(entry);
    }
    return QJsonDocument(entries).toJson(QJsonDocument::Compact);
}

// One JSON object: the entries go in as encoded, the rest is small.
QByteArray RememberedPlaylist::assemble(int current, const QByteArray& entries)
{
    // The header object loses its last brace and the encoded array is joined on as text: a header
    // ending in "version":1} then ends in "version":1,"entries":[...]}. The comma is right because
    // the header object is never empty. entries must be a whole JSON array, [] at least.
    QByteArray out = QJsonDocument(
        QJsonObject { { FormatKey, FormatName }, { VersionKey, FormatVersion }, { CurrentKey, current } })
                         .toJson(QJsonDocument::Compact);
    out.chop(1); // the closing brace
    out += ",\"" + EntriesKey.toLatin1() + "\":" + entries + '}';
    return out;
}

QByteArray RememberedPlaylist::encode(const Contents& contents)
{
    return assemble(contents.current, encodeEntries(contents.entries));
}

bool RememberedPlaylist::decode(const QByteArray& bytes, Contents* contents, QString* error)
{
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(parseError.errorString());
    const QJsonObject root = document.object();
    // object() of a document that is no object gives an empty one, so root can be read before
    // isObject() is asked.
    if (!document.isObject() || root.value(FormatKey).toString() != FormatName)
        return fail(QStringLiteral("not a playlist of this program"));
    if (root.value(VersionKey).toInt(-1) != FormatVersion)
        return fail(QStringLiteral("a version this program does not know"));
    if (!root.value(EntriesKey).isArray())
        return fail(QStringLiteral("no list of entries"));

    Contents read;
    const QJsonArray entries = root.value(EntriesKey).toArray();
    read.entries.reserve(entries.size());
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        const QString path = entry.value(PathKey).toString();
        if (path.isEmpty())
            continue;
        QStringList chips;
        for (const QJsonValue& chip : entry.value(ChipsKey).toArray()) {
            if (chip.isString())
                chips.append(chip.toString());
        }
        PlaylistItem item(path, entry.value(TitleKey).toString(), entry.value(ArtistKey).toString(),
            entry.value(AlbumKey).toString(), boundedInt(entry.value(LengthKey), 0),
            entry.value(SystemKey).toString(), std::move(chips));
        // Entries written before the timing was kept learn it when they are played.
        if (const QJsonValue samples = entry.value(SamplesKey); samples.isDouble()) {
            const quint32 total = boundedSamples(samples);
            item.setTiming(total, boundedSamples(entry.value(LoopSamplesKey)));
        }
        const QString language = entry.value(LanguageKey).toString();
        if (language == English || language == Original) {
            const QJsonObject other = entry.value(OtherKey).toObject();
            // The reverse of what encodeEntries() leaves out: a key missing from "other" means the
            // text is the same in both languages. An empty string that is present stays empty.
            auto otherText = [&other](const QString& key, const QString& shown) {
                const QJsonValue value = other.value(key);
                return value.isString() ? value.toString() : shown;
            };
            item.setOtherLanguage(
                language == Original ? PlaylistItem::Language::Original : PlaylistItem::Language::English,
                { otherText(TitleKey, item.title()), otherText(ArtistKey, item.artist()),
                    otherText(AlbumKey, item.album()), otherText(SystemKey, item.system()) });
        }
        read.entries.append(std::move(item));
    }
    const int current = boundedInt(root.value(CurrentKey), -1);
    // With 3 entries a stored 2 is kept and a 3 becomes -1. A -1 from boundedInt() passes the
    // comparison unchanged, as size() is signed.
    read.current = current < read.entries.size() ? current : -1;
    if (contents)
        *contents = std::move(read);
    return true;
}

bool RememberedPlaylist::restore()
{
    bool usable = true;
    QFile file(filePath_);
    if (!file.exists()) {
        core_->showMessage(tr("No remembered playlist yet: the playlist starts empty."));
    } else {
        Contents contents;
        QString error;
        // Each failing step leaves its reason in error, which decides below whether the file is
        // moved aside. exists() is true for a folder too, hence the isFile() test, and the size is
        // tested before readAll() takes everything into memory.
        if (!QFileInfo(filePath_).isFile())
            error = tr("not a regular file");
        else if (!file.open(QIODevice::ReadOnly))
            error = file.errorString();
        else if (file.size() > MaxFileSize)
            error = tr("larger than %1 MiB").arg(MaxFileSize / (1024 * 1024));
        else {
            const QByteArray bytes = file.readAll();
            file.close();
            if (decode(bytes, &contents, &error)) {
                core_->restore(contents.entries, contents.current);
                // A later save that comes to the same bytes then finds nothing to write.
                lastWritten_ = bytes;
            }
        }
        if (!error.isEmpty()) {
            usable = false;
            // A file refused for its size is still open here, and some systems do not rename an
            // open file.
            file.close();
            // Kept for the user to look at or mend: the next change would overwrite it.
            const QString aside = filePath_ + QStringLiteral(".damaged");
            // QFile::rename() does not replace an existing file, so an older .damaged file has to
            // go first; only the newest is kept.
            QFile::remove(aside);
            const bool kept = QFile::rename(filePath_, aside);
            core_->showMessage(kept
                    ? tr("The remembered playlist could not be read (%1) and was kept as %2; "
                         "the playlist starts empty.")
                          .arg(error, aside)
                    : tr("The remembered playlist could not be read (%1); the playlist "
                         "starts empty.")
                          .arg(error));
        }
    }
    // Connected after a failed read as well, so the list built up from the empty start is
    // remembered.
    connect(core_, &PlaybackCore::playlistChanged, this, &RememberedPlaylist::entriesChanged);
    connect(core_, &PlaybackCore::stateChanged, this, &RememberedPlaylist::scheduleSave);
    return usable;
}

void RememberedPlaylist::entriesChanged()
{
    // Set even when a save is already waiting: that save then encodes the entries as they are when
    // it runs.
    entriesDirty_ = true;
    scheduleSave();
}

void RememberedPlaylist::scheduleSave()
{
    // A running timer is not started again, so a long run of changes is written every 200 ms or so
    // instead of being put off until it ends.
    if (!saveTimer_->isActive())
        saveTimer_->start();
}

bool RememberedPlaylist::save()
{
    // A direct call covers the pending change too, so the destructor does not write a second time.
    saveTimer_->stop();
    if (entriesDirty_) {
        entriesJson_ = encodeEntries(core_->entries());
        entriesDirty_ = false;
    }
    const QByteArray bytes = assemble(core_->startedEntry(), entriesJson_);
    if (bytes == lastWritten_)
        return true;
    // QSaveFile does not create missing folders.
    QDir().mkpath(QFileInfo(filePath_).absolutePath());
    QSaveFile file(filePath_);
    // The bytes go to a temporary file that commit() puts in the place of the old one, so a failed
    // open, a short write or a failed commit leaves the previous file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        core_->showMessage(
            tr("Could not remember the playlist in %1: %2").arg(filePath_, file.errorString()));
        // Not again for the same contents: one message per change is enough.
        lastWritten_ = bytes;
        return false;
    }
    lastWritten_ = bytes;
    return true;
}
