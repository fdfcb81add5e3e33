/*
 * Presents a folder tree of music files, and a folder of playlists, as the MPD protocol's entries,
 * songs and errors. A client's path goes through resolve(), which refuses what leads outside the
 * music folder; list() then walks the tree with listInto() and entriesOf(), and song() fills in
 * the tags. Tags are cached by path and checked against the file's time, its size and the title
 * language, while lengths are worked out anew for each answer. Walks remember the canonical
 * folders they have entered, so links cannot make them run in circles. Playlist names have their
 * own check in playlistPath().
 */
#include "MusicLibrary.h"

#include "ConvertedVgm.h"
#include "GD3.h"
#include "M3u.h"
#include "Marlinet.h"
#include "PlaybackSettings.h"
#include "PlaylistItem.h"
#include "PlaylistPaths.h"
#include "PlaylistTableModel.h"
#include "TrackTiming.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>

#include <algorithm>

namespace {

using Mpd::Ack;
using Mpd::Error;

// How files are shown now: the tags' language and the loop rule of the lengths.
struct Rules {
    bool original = false;
    PlaybackSettings playback;
};

// Read from the settings on each call, so a changed language or loop rule shows in the next
// answer.
Rules currentRules()
{
    Rules rules;
    rules.original
        = QSettings(Marlinet::Organization, Marlinet::Application)
              .value(Marlinet::TitleLanguageKey, QString::fromLatin1(Marlinet::DefaultTitleLanguage))
              .toString()
        == Marlinet::TitlesOriginal;
    rules.playback = PlaybackSettings::read();
    return rules;
}

// A name that a protocol line can carry (a value with a line break would end it early).
bool carriable(const QString& name)
{
    return !name.contains(QLatin1Char('\n')) && !name.contains(QLatin1Char('\r'));
}

bool isMusic(const QString& path)
{
    return PlaylistPaths::isVgmPath(path) || PlaylistPaths::isPcmPath(path);
}

bool naturalOrder(const QFileInfo& a, const QFileInfo& b)
{
    return PlaylistTableModel::naturalLess(a.fileName(), b.fileName());
}

// "1991/06/23" as the protocol writes dates (1991-06-23); other forms as they stand.
QString protocolDate(const QString& date)
{
    // Matches 1991, 1991/6 and 1991/06/23. Digits are not padded, so 1991/6 becomes 1991-6, and
    // free text such as "Summer 1991" passes through unchanged.
    static const QRegularExpression numeric(QStringLiteral("^\\d{4}(/\\d{1,2}(/\\d{1,2})?)?$"));
    QString text = date;
    if (numeric.match(text).hasMatch())
        text.replace(QLatin1Char('/'), QLatin1Char('-'));
    return text;
}

// Gives an empty date for files that are not VGM by their path and for those that cannot be
// opened.
QString tagDate(const QString& path)
{
    if (!PlaylistPaths::isVgmPath(path))
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // The bytes 1F 8B begin a gzip stream. peek() leaves the read position alone, so a file that
    // is not packed goes to the parser from its start; a packed one is unpacked into memory first.
    if (file.peek(2) != QByteArray("\x1F\x8B", 2))
        return protocolDate(GD3::parseGd3(file).date());
    QByteArray vgm = unpackedVgmFile(path);
    QBuffer buffer(&vgm);
    buffer.open(QIODevice::ReadOnly);
    return protocolDate(GD3::parseGd3(buffer).date());
}

} // namespace

MusicLibrary::MusicLibrary(const QString& musicFolder, const QString& playlistsFolder)
    : root_(QDir::cleanPath(QDir(musicFolder).absolutePath()))
    , playlists_(QDir::cleanPath(QDir(playlistsFolder).absolutePath()))
{
}

// The slash belongs to the comparison: with the root /music, the path /music2/a.vgm must not pass.
// An empty root or path, as from a missing folder or a dead link, counts as outside.
bool MusicLibrary::inside(const QString& canonical) const
{
    return !canonicalRoot_.isEmpty() && !canonical.isEmpty()
        && (canonical == canonicalRoot_ || canonical.startsWith(canonicalRoot_ + QLatin1Char('/')));
}

// On success returns an empty Result with the canonical path and the folder flag filled in; on
// refusal both outputs keep their old values. Callers treat a Result that tests true as the error
// to pass on.
Mpd::Result MusicLibrary::resolve(const QString& uri, QString* path, bool* isFolder) const
{
    QString relative = uri == QLatin1String("/") ? QString() : uri;
    // One closing slash is dropped, so "Game/" means "Game". In "Game//" an empty part remains,
    // which the loop below refuses.
    if (relative.endsWith(QLatin1Char('/')))
        relative.chop(1);
    const Error outside { Ack::Permission, QStringLiteral("outside the music folder: %1").arg(uri) };
    if (relative.startsWith(QLatin1Char('/')) || relative.contains(QLatin1String("://")))
        return outside;
    if (!relative.isEmpty()) {
        // Judged on the text alone, before the disk is asked: "a/../b" is refused although it
        // would lead back inside.
        for (const QString& part : relative.split(QLatin1Char('/')))
            if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
                return outside;
    }
    // The folder as it stands now: it may have been made or mounted since we started.
    const_cast<MusicLibrary*>(this)->canonicalRoot_ = QFileInfo(root_).canonicalFilePath();
    if (canonicalRoot_.isEmpty())
        return Error { Ack::NoExist, QStringLiteral("the music folder %1 does not exist").arg(root_) };
    const QFileInfo info(relative.isEmpty() ? root_ : root_ + QLatin1Char('/') + relative);
    const QString canonical = info.canonicalFilePath(); // empty for nothing, or a link to nothing
    if (canonical.isEmpty())
        return Error { Ack::NoExist, QStringLiteral("not found: %1").arg(uri) };
    // The text check cannot see links. A link in the music folder that points elsewhere shows its
    // real place in the canonical path and is refused here.
    if (!inside(canonical))
        return outside;
    *path = canonical;
    *isFolder = info.isDir();
    return {};
}

// Turns a disk path into the name a client uses: with the root /music, /music/a/b.vgm becomes
// a/b.vgm. A path outside the folder comes back whole.
QString MusicLibrary::clientPath(const QString& path) const
{
    const QString clean = QDir::cleanPath(path);
    if (clean.startsWith(root_ + QLatin1Char('/')))
        return clean.mid(root_.size() + 1);
    // The plain comparison fails when the path or the root goes through a link, so both are
    // compared again in canonical form.
    const QString canonicalRoot = QFileInfo(root_).canonicalFilePath();
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    if (!canonicalRoot.isEmpty() && canonical.startsWith(canonicalRoot + QLatin1Char('/')))
        return canonical.mid(canonicalRoot.size() + 1);
    return clean;
}

// Takes the folder twice: `folder` is where to read on disk, `relative` is what the client calls
// it and becomes the prefix of the entry paths.
QList<Mpd::Entry> MusicLibrary::entriesOf(const QString& folder, const QString& relative, bool withTags)
{
    QFileInfoList infos
        = QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    std::sort(infos.begin(), infos.end(), naturalOrder);
    const QString prefix = relative.isEmpty() ? QString() : relative + QLatin1Char('/');
    QList<Mpd::Entry> folders, files, playlists;
    for (const QFileInfo& info : infos) {
        const QString name = info.fileName();
        // inside() compares with canonicalRoot_, which resolve() refreshes, so resolve() has to
        // run first. Dead links have an empty canonical path and drop out here too.
        if (!carriable(name) || !inside(info.canonicalFilePath()))
            continue;
        Mpd::Entry entry;
        entry.path = prefix + name;
        entry.modified = info.lastModified();
        if (info.isDir()) {
            entry.kind = Mpd::Entry::Kind::Directory;
            folders.append(entry);
        } else if (isMusic(name)) {
            entry.kind = Mpd::Entry::Kind::File;
            entry.song = song(info.absoluteFilePath(), withTags);
            // song() works out a name of its own; it is replaced so that the entry and its song
            // carry the same one.
            entry.song.file = entry.path;
            files.append(entry);
        } else if (M3u::isPlaylistPath(name)) {
            entry.kind = Mpd::Entry::Kind::Playlist;
            playlists.append(entry);
        }
    }
    // Folders come first, then music, then playlists, each group keeping the natural order of the
    // sort above.
    return folders + files + playlists;
}

void MusicLibrary::listInto(const QString& folder, const QString& relative, bool recursive, bool withTags,
    const std::function<void(const Mpd::Entry&)>& each, QSet<QString>& entered)
{
    for (const Mpd::Entry& entry : entriesOf(folder, relative, withTags)) {
        // Reported before the link check below, so a folder reached by two routes appears under
        // both names while its contents are listed once.
        each(entry);
        if (!recursive || entry.kind != Mpd::Entry::Kind::Directory)
            continue;
        // Built from the last part of the entry's name and not from the canonical path, so that
        // linked folders keep the names the client sees.
        const QString child = folder + QLatin1Char('/') + entry.path.section(QLatin1Char('/'), -1);
        const QString canonical = QFileInfo(child).canonicalFilePath();
        if (entered.contains(canonical))
            continue; // a link back to a folder already listed
        entered.insert(canonical);
        listInto(child, entry.path, recursive, withTags, each, entered);
    }
}

Mpd::Result MusicLibrary::list(
    const QString& uri, bool recursive, bool withTags, const std::function<void(const Mpd::Entry&)>& each)
{
    QString path;
    bool isFolder = false;
    if (Mpd::Result refused = resolve(uri, &path, &isFolder))
        return refused;
    if (!isFolder) {
        if (!isMusic(path))
            return Error { Ack::NoExist, QStringLiteral("not a music file: %1").arg(uri) };
        Mpd::Entry entry;
        entry.kind = Mpd::Entry::Kind::File;
        entry.song = song(path, withTags);
        // A single file is named from its canonical path, which can differ from the uri when a
        // link was followed.
        entry.path = entry.song.file;
        entry.modified = entry.song.modified;
        each(entry);
        return {};
    }
    // Listed under the names the client used, so that it can name them back.
    QString relative = uri == QLatin1String("/") ? QString() : uri;
    if (relative.endsWith(QLatin1Char('/')))
        relative.chop(1);
    const QString folder = relative.isEmpty() ? root_ : root_ + QLatin1Char('/') + relative;
    // The starting folder counts as entered from the outset, or a link back to it would list it a
    // second time.
    QSet<QString> entered { path };
    listInto(folder, relative, recursive, withTags, each, entered);
    return {};
}

QStringList MusicLibrary::musicFilesBelow(const QString& folder) const
{
    QStringList files;
    QSet<QString> entered;
    // Worked out here instead of taken from canonicalRoot_, so this method does not depend on an
    // earlier resolve().
    const QString canonicalRoot = QFileInfo(root_).canonicalFilePath();
    const auto within = [&canonicalRoot](const QString& canonical) {
        return !canonical.isEmpty()
            && (canonical == canonicalRoot || canonical.startsWith(canonicalRoot + QLatin1Char('/')));
    };
    // A std::function, because the lambda has to call itself by name.
    std::function<void(const QString&)> walk = [&](const QString& dir) {
        const QString canonical = QFileInfo(dir).canonicalFilePath();
        // Also applies to the starting folder: one outside the music folder, or one that does not
        // exist, gives an empty list.
        if (!within(canonical) || entered.contains(canonical))
            return;
        entered.insert(canonical);
        QFileInfoList infos
            = QDir(dir).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
        std::sort(infos.begin(), infos.end(), naturalOrder);
        QStringList folders;
        for (const QFileInfo& info : infos) {
            if (!carriable(info.fileName()) || !within(info.canonicalFilePath()))
                continue;
            if (info.isDir())
                folders.append(info.absoluteFilePath());
            else if (isMusic(info.fileName()))
                files.append(info.canonicalFilePath());
        }
        // Subfolders wait until this folder's own files are in, so files precede those of deeper
        // folders.
        for (const QString& sub : folders)
            walk(sub);
    };
    walk(folder);
    return files;
}

Mpd::Song MusicLibrary::song(const QString& path, bool withTags)
{
    const QFileInfo info(path);
    Mpd::Song song;
    song.file = clientPath(path);
    song.modified = info.lastModified();
    // Without tags the name and time are enough, and neither the settings nor the file's contents
    // are read.
    if (!withTags)
        return song;

    const Rules rules = currentRules();
    const qint64 modifiedMs = song.modified.toMSecsSinceEpoch();
    // The key is the path as given, so a file reached through a link and by its canonical path has
    // two cache entries.
    auto cached = tags_.constFind(path);
    if (cached == tags_.constEnd() || cached->modifiedMs != modifiedMs || cached->size != info.size()
        || cached->original != rules.original) {
        Tags tags;
        tags.modifiedMs = modifiedMs;
        tags.size = info.size();
        tags.original = rules.original;
        std::optional<PlaylistItem> item;
        if (PlaylistPaths::isPcmPath(path))
            item = PlaylistItem::fromPcmFile(path);
        else
            item = PlaylistItem::fromMaybeVgmFile(path, rules.original);
        if (item) {
            tags.song.title = item->title();
            tags.song.artist = item->artist();
            tags.song.album = item->album();
            tags.song.genre = item->system();
            tags.song.date = tagDate(path);
            // The length as the queue shows it: the loop rule applies when it is sent.
            tags.totalSamples = item->timingKnown() ? item->totalSamples() : quint32(item->length()) * 44100u;
            // Without known timing there is no loop, and the total is whole seconds turned into
            // samples: 90 s is 90 * 44100 = 3969000.
            tags.loopSamples = item->timingKnown() ? item->loopSamples() : 0;
            tags.timed = true;
        } else {
            // A file that cannot be read is cached too, with its base name as title and no length,
            // so it is not parsed again until it changes.
            tags.song.title = info.completeBaseName();
        }
        // A full cache is emptied whole, which keeps it within MaxCachedTags. That invalidates the
        // iterator, so `cached` must be set again from the insertion.
        if (tags_.size() >= MaxCachedTags)
            tags_.clear();
        cached = tags_.insert(path, tags);
    }
    const Mpd::Song& read = cached->song;
    song.title = read.title;
    song.artist = read.artist;
    song.album = read.album;
    song.genre = read.genre;
    song.date = read.date;
    if (cached->timed) {
        const VGM::TrackTiming timing { cached->totalSamples, cached->loopSamples };
        // The loop rule is applied outside the cache, so changing it does not make files be read
        // again. A played length of 0 falls back to the total. The 64-bit cast comes before the
        // multiplication: 13230000 samples * 1000 exceeds 32 bits, and dividing by 44100 gives
        // 300000 ms.
        const quint32 played = rules.playback.playedLength(timing);
        song.durationMs = qint64(played ? played : timing.total) * 1000 / 44100;
    }
    return song;
}

// Goes through the whole tree and reads the tags of files not yet cached, so a first call costs
// far more than a repeat.
Mpd::Stats MusicLibrary::stats()
{
    Mpd::Stats stats;
    QString root;
    bool isFolder = false;
    // The empty uri stands for the music folder itself; if it cannot be resolved, the default
    // figures are returned.
    if (resolve(QString(), &root, &isFolder))
        return stats;
    QSet<QString> artists, albums;
    qint64 totalMs = 0;
    for (const QString& file : musicFilesBelow(root)) {
        const Mpd::Song s = song(file, true);
        ++stats.songs;
        if (!s.artist.isEmpty())
            artists.insert(s.artist);
        if (!s.album.isEmpty())
            albums.insert(s.album);
        // A negative duration counts as zero, so it cannot shrink the sum.
        totalMs += std::max<qint64>(0, s.durationMs);
    }
    stats.artists = int(artists.size());
    stats.albums = int(albums.size());
    // Divided once at the end, so fractions add up: two songs of 1500 ms give 3 s, not 2.
    stats.dbPlaytime = totalMs / 1000;
    return stats;
}

QList<Mpd::StoredPlaylist> MusicLibrary::storedPlaylists() const
{
    QFileInfoList infos = QDir(playlists_)
                              .entryInfoList({ QStringLiteral("*.m3u"), QStringLiteral("*.m3u8") },
                                  QDir::Files, QDir::Unsorted);
    std::sort(infos.begin(), infos.end(), naturalOrder);
    QList<Mpd::StoredPlaylist> list;
    // Names go out without the extension, "boss.m3u" as "boss", which is the form playlistPath()
    // takes back.
    for (const QFileInfo& info : infos)
        if (carriable(info.fileName()))
            list.append({ info.completeBaseName(), info.lastModified() });
    return list;
}

// The length is counted in UTF-8 bytes because file systems commonly count so: 250 plus the five
// of ".m3u8" make 255, the usual limit.
Mpd::Result MusicLibrary::playlistPath(const QString& name, bool mustExist, QString* path) const
{
    // A plain file name: no folders, nothing hidden, room for the extension in a file name.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.'))
        || name.toUtf8().size() > 250 || !carriable(name))
        return Error { Ack::Arg, QStringLiteral("not a playlist name: \"%1\"").arg(name) };
    // For a playlist about to be written the path is composed without a look at the disk, with
    // .m3u as the extension.
    if (!mustExist) {
        *path = playlists_ + QLatin1Char('/') + name + QStringLiteral(".m3u");
        return {};
    }
    const QString folder = QFileInfo(playlists_).canonicalFilePath();
    // The order decides between two files of one name: .m3u is found before .m3u8.
    for (const QString& suffix : { QStringLiteral(".m3u"), QStringLiteral(".m3u8") }) {
        const QFileInfo info(playlists_ + QLatin1Char('/') + name + suffix);
        const QString canonical = info.canonicalFilePath();
        // A link is accepted if its target is a file within the playlists folder; one that leads
        // elsewhere is passed over as if it did not exist.
        if (info.isFile() && !folder.isEmpty() && canonical.startsWith(folder + QLatin1Char('/'))) {
            *path = canonical;
            return {};
        }
    }
    return Error { Ack::NoExist, QStringLiteral("No such playlist") };
}
