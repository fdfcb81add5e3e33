#include "RememberedPlaylist.h"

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
constexpr int FormatVersion = 1;

int boundedInt(const QJsonValue& value, int fallback)
{
    if (!value.isDouble())
        return fallback;
    const double d = value.toDouble();
    return d >= 0 && d <= INT_MAX ? static_cast<int>(d) : fallback;
}

} // namespace

RememberedPlaylist::RememberedPlaylist(Player* window, const QString& filePath)
    : window_(window)
    , filePath_(filePath)
    , saveTimer_(new QTimer(this))
{
    saveTimer_->setSingleShot(true);
    saveTimer_->setInterval(SaveDelayMs);
    connect(saveTimer_, &QTimer::timeout, this, &RememberedPlaylist::save);
}

RememberedPlaylist::~RememberedPlaylist()
{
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
        entries.append(QJsonObject { { PathKey, item.path() }, { TitleKey, item.title() },
            { ArtistKey, item.artist() }, { AlbumKey, item.album() }, { LengthKey, item.length() } });
    }
    return QJsonDocument(entries).toJson(QJsonDocument::Compact);
}

// One JSON object: the entries go in as encoded, the rest is small.
QByteArray RememberedPlaylist::assemble(int current, const QByteArray& entries)
{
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
        read.entries.append(
            PlaylistItem(path, entry.value(TitleKey).toString(), entry.value(ArtistKey).toString(),
                entry.value(AlbumKey).toString(), boundedInt(entry.value(LengthKey), 0)));
    }
    const int current = boundedInt(root.value(CurrentKey), -1);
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
        window_->showMessage(tr("No remembered playlist yet: the playlist starts empty."));
    } else {
        Contents contents;
        QString error;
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
                window_->restorePlaylist(contents.entries, contents.current);
                lastWritten_ = bytes;
            }
        }
        if (!error.isEmpty()) {
            usable = false;
            file.close();
            // Kept for the user to look at or mend: the next change would overwrite it.
            const QString aside = filePath_ + QStringLiteral(".damaged");
            QFile::remove(aside);
            const bool kept = QFile::rename(filePath_, aside);
            window_->showMessage(kept
                    ? tr("The remembered playlist could not be read (%1) and was kept as %2; "
                         "the playlist starts empty.")
                          .arg(error, aside)
                    : tr("The remembered playlist could not be read (%1); the playlist "
                         "starts empty.")
                          .arg(error));
        }
    }
    connect(window_, &Player::playlistChanged, this, &RememberedPlaylist::entriesChanged);
    connect(window_, &Player::stateChanged, this, &RememberedPlaylist::scheduleSave);
    return usable;
}

void RememberedPlaylist::entriesChanged()
{
    entriesDirty_ = true;
    scheduleSave();
}

void RememberedPlaylist::scheduleSave()
{
    if (!saveTimer_->isActive())
        saveTimer_->start();
}

bool RememberedPlaylist::save()
{
    saveTimer_->stop();
    if (entriesDirty_) {
        entriesJson_ = encodeEntries(window_->entries());
        entriesDirty_ = false;
    }
    const QByteArray bytes = assemble(window_->startedEntry(), entriesJson_);
    if (bytes == lastWritten_)
        return true;
    QDir().mkpath(QFileInfo(filePath_).absolutePath());
    QSaveFile file(filePath_);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        window_->showMessage(
            tr("Could not remember the playlist in %1: %2").arg(filePath_, file.errorString()));
        // Not again for the same contents: one message per change is enough.
        lastWritten_ = bytes;
        return false;
    }
    lastWritten_ = bytes;
    return true;
}
