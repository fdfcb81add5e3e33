/*
 * Translates between an MPD server and the player: commands become direct calls on the playback
 * core, its playlist model or the music library, and the core's signals come back as changed()
 * with the Idle flags of what a client should ask for again. Kept here is what the core is not
 * asked for: the state, song id and queue version last reported, which filter out signals that
 * change nothing for clients, the last error, the oneshot flag and the time played. Queue
 * positions and ranges are passed on mostly unchecked, so callers must give valid ones.
 */
#include "MpdBackend.h"

#include "M3u.h"
#include "PlaylistPaths.h"
#include "PlaylistTableModel.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace {

using EndOfTrack = PlaybackCore::EndOfTrack;
using Mpd::Ack;
using Mpd::Error;

// Clients see a scale that ends at 100, although the player's own setting goes up to 200; a core
// volume of 150 is reported as 100.
constexpr int MaxVolume = 100;

// The core's single end-of-track value carries two client flags: Stop is single alone, Repeat is
// repeat alone, RepeatTrack is both and Next is neither. setModes is the inverse and has to stay
// in step with this and single().
bool repeats(EndOfTrack end)
{
    return end == EndOfTrack::Repeat || end == EndOfTrack::RepeatTrack;
}

bool single(EndOfTrack end)
{
    return end == EndOfTrack::Stop || end == EndOfTrack::RepeatTrack;
}

Error notPlaying()
{
    return { Ack::PlayerSync, QStringLiteral("Not playing") };
}

qint64 toMs(double seconds)
{
    // Rounds to the nearest millisecond: 0.0296 s gives 30, where truncation would give 29.
    // Negative values occur with relative seeks.
    return qint64(std::llround(seconds * 1000.0));
}

// The entries of a stored playlist, or the protocol's error for a name it refuses or a file that
// cannot be read.
Mpd::Result readStoredPlaylist(const MusicLibrary& library, const QString& name, QList<M3u::Entry>* entries)
{
    QString path;
    // A Result that holds a value is an error and an empty one is success, hence the test in the
    // condition. On either error *entries stays untouched.
    if (Mpd::Result refused = library.playlistPath(name, true, &path))
        return refused;
    M3u::ReadResult read = M3u::readFile(path);
    if (!read.error.isEmpty())
        return Error { Ack::PlaylistLoad, read.error };
    *entries = std::move(read.entries);
    return {};
}

} // namespace

// The last-seen values start from the core's present state, so the first signal is compared with
// what is true now and not reported as a change by itself.
MpdBackend::MpdBackend(
    PlaybackCore* core, const QString& musicFolder, const QString& playlistsFolder, QObject* parent)
    : QObject(parent)
    , core_(core)
    , library_(musicFolder, playlistsFolder)
    , lastState_(core->state())
    , lastSongId_(core->model()->idAt(core->startedEntry()))
    , lastVersion_(core->model()->version())
    , databaseTime_(QDateTime::currentSecsSinceEpoch())
{
    started_.start();
    if (core_->isPlaying())
        playing_.start();
    // Both signals may come for one step; the slot compares state and song id, so the second finds
    // nothing new and emits nothing.
    connect(core_, &PlaybackCore::stateChanged, this, &MpdBackend::stateChanged);
    connect(core_, &PlaybackCore::currentEntryChanged, this, &MpdBackend::stateChanged);
    // A new track, or the same one restarted at a seek.
    connect(core_, &PlaybackCore::trackStarted, this, [this] { emit changed(Mpd::Idle::Player); });
    connect(core_, &PlaybackCore::playlistChanged, this, [this] {
        const quint32 version = core_->model()->version();
        if (version == lastVersion_)
            return; // only the texts shown changed (a loop rule), not the queue
        lastVersion_ = version;
        emit changed(Mpd::Idle::Playlist);
    });
    connect(core_, &PlaybackCore::volumeChanged, this, [this] { emit changed(Mpd::Idle::Mixer); });
    connect(core_, &PlaybackCore::modesChanged, this, [this] { emit changed(Mpd::Idle::Options); });
    // The new device may have a volume where the old had none, or the reverse, so the mixer is
    // reported along with the output.
    connect(core_, &PlaybackCore::deviceChanged, this,
        [this] { emit changed(Mpd::Idle::Output | Mpd::Idle::Mixer); });
    connect(
        core_, &PlaybackCore::entryRefused, this, [this](int, const QString& path, const QString& reason) {
            // Stored before the event goes out, so a client that reacts by asking for the status
            // finds the text. It stays until playback starts or clearError() is called.
            error_ = QStringLiteral("%1: %2").arg(library_.clientPath(path), reason);
            emit changed(Mpd::Idle::Player);
        });
}

void MpdBackend::stateChanged()
{
    const PlaybackCore::State state = core_->state();
    // The id, unlike the row, stays with an entry that is moved, so reordering the queue around
    // the playing song is no player event.
    const quint32 id = core_->model()->idAt(core_->startedEntry());
    if (state == lastState_ && id == lastSongId_)
        return;
    // playedBefore_ sums the finished stretches and playing_ times the current one. Playing 10 s,
    // pausing 5 s and playing 3 s more gives 13 s in playedMs().
    if (lastState_ == PlaybackCore::State::Playing && state != PlaybackCore::State::Playing) {
        playedBefore_ += playing_.elapsed();
        playing_.invalidate();
    } else if (state == PlaybackCore::State::Playing && !playing_.isValid()) {
        playing_.start();
    }
    if (state == PlaybackCore::State::Playing)
        error_.clear();
    // Worked out before lastState_ is overwritten. The new values are in turn stored before the
    // emit, so a nested call of this slot sees no difference and returns.
    const bool ended = lastState_ != PlaybackCore::State::Stopped && state == PlaybackCore::State::Stopped;
    lastState_ = state;
    lastSongId_ = id;
    emit changed(Mpd::Idle::Player);
    // Oneshot: stopped once, then single is off again.
    if (ended && oneshot_) {
        // Cleared before setModes, so whoever asks for the status during the core's signal already
        // sees single off. Stop then becomes Next, and RepeatTrack becomes Repeat.
        oneshot_ = false;
        setModes(repeats(core_->endOfTrack()), false);
        emit changed(Mpd::Idle::Options);
    }
}

qint64 MpdBackend::playedMs() const
{
    return playedBefore_ + (playing_.isValid() ? playing_.elapsed() : 0);
}

// ---- Status

Mpd::Status MpdBackend::status()
{
    Mpd::Status s;
    s.volume = core_->hasVolume() ? std::min(core_->volume(), MaxVolume) : -1;
    const EndOfTrack end = core_->endOfTrack();
    s.repeat = repeats(end);
    // The flag is tested first because the core holds the same end-of-track value for oneshot and
    // for plain single.
    s.single = oneshot_ ? Mpd::Single::Oneshot : single(end) ? Mpd::Single::On : Mpd::Single::Off;
    s.random = core_->shuffle();
    s.consume = core_->consume();
    PlaylistTableModel* model = core_->model();
    s.playlistVersion = model->version();
    s.playlistLength = core_->count();
    if (core_->state() != PlaybackCore::State::Stopped) {
        // Read now rather than at the last tick, so the answer is as fresh as the sound.
        core_->refreshPosition();
        s.elapsedMs = core_->positionMs();
        const qint64 length = core_->lengthMs();
        // An unknown length is reported as -1, not as a track of no length.
        s.durationMs = length > 0 ? length : -1;
    }
    // The read may have found the end of the track.
    s.state = core_->isPlaying() ? Mpd::State::Play
        : core_->isPaused()      ? Mpd::State::Pause
                                 : Mpd::State::Stop;
    s.song = core_->startedEntry();
    // Without a started entry, the song and next-song ids keep their defaults.
    if (s.song >= 0) {
        s.songId = model->idAt(s.song);
        s.nextSong = core_->upcomingEntry();
        if (s.nextSong >= 0)
            s.nextSongId = model->idAt(s.nextSong);
    }
    s.error = error_;
    return s;
}

Mpd::Stats MpdBackend::stats()
{
    Mpd::Stats s = library_.stats();
    s.uptime = started_.elapsed() / 1000;
    s.playtime = playedMs() / 1000;
    s.dbUpdate = databaseTime_;
    return s;
}

int MpdBackend::queueLength() const
{
    return core_->count();
}

Mpd::Song MpdBackend::queueSong(int pos) const
{
    const PlaylistItem& item = core_->entries().at(pos);
    // The date is not kept with the entry: the folder's tags give it (read once per file).
    Mpd::Song song = library_.song(item.path(), PlaylistPaths::isVgmPath(item.path()));
    // The queue entry's own texts replace those the library found.
    song.title = item.title();
    song.artist = item.artist();
    song.album = item.album();
    song.genre = item.system();
    // Samples to milliseconds: three times SamplesPerSecond gives 3000. It is widened first
    // because the product with 1000 leaves 32 bits after a few million samples.
    song.durationMs = qint64(core_->model()->shownLength(pos)) * 1000 / PlaybackCore::SamplesPerSecond;
    song.pos = pos;
    song.id = core_->model()->idAt(pos);
    return song;
}

int MpdBackend::positionOfId(quint32 id) const
{
    return core_->model()->rowOfId(id);
}

quint32 MpdBackend::queueVersion() const
{
    return core_->model()->version();
}

quint32 MpdBackend::changedAt(int pos) const
{
    return core_->model()->changedAt(pos);
}

// ---- The transport

Mpd::Result MpdBackend::play(int pos)
{
    // A negative position means none was given: resume or start, and leave a track that is already
    // playing alone.
    if (pos < 0) {
        if (!core_->isPlaying())
            core_->play();
        return {};
    }
    if (!core_->play(pos))
        return Error { Ack::System, error_.isEmpty() ? QStringLiteral("cannot play this entry") : error_ };
    return {};
}

void MpdBackend::setPaused(bool paused)
{
    // Unpausing acts only on a paused player; a stopped one stays stopped.
    if (paused)
        core_->pause();
    else if (core_->isPaused())
        core_->play();
}

void MpdBackend::togglePause()
{
    if (core_->isPlaying())
        core_->pause();
    else if (core_->isPaused())
        core_->play();
}

void MpdBackend::stop()
{
    core_->stop();
}

void MpdBackend::next()
{
    // The core decides first, so shuffle and its other rules hold. Only when it has no next entry
    // does repeat wrap to row 0, and only if the queue is not empty.
    if (core_->canGoNext())
        core_->next();
    else if (core_->endOfTrack() == EndOfTrack::Repeat && core_->count() > 0)
        core_->play(0);
    else
        core_->stop(); // past the last entry, as the protocol's players do
}

void MpdBackend::previous()
{
    if (core_->canGoPrevious())
        core_->previous();
    else if (core_->state() != PlaybackCore::State::Stopped)
        core_->seekTo(0); // the first entry starts again
}

Mpd::Result MpdBackend::seek(int pos, double seconds)
{
    // The entry already playing or paused is sought in place. Any other, or a stopped player, has
    // to start first, and a refused start leaves nothing to seek in.
    if (pos != core_->startedEntry() || core_->state() == PlaybackCore::State::Stopped) {
        if (Mpd::Result failed = play(pos))
            return failed;
    }
    core_->seekTo(toMs(seconds));
    return {};
}

Mpd::Result MpdBackend::seekCurrent(double seconds, bool relative)
{
    if (!core_->canSeek())
        return notPlaying();
    if (relative)
        core_->seekBy(toMs(seconds));
    else
        core_->seekTo(toMs(seconds));
    return {};
}

// ---- Volume and modes

Mpd::Result MpdBackend::setVolume(int percent)
{
    if (!core_->hasVolume())
        return Error { Ack::System, QStringLiteral("the Korvel hardware has no volume") };
    core_->setVolume(std::clamp(percent, 0, MaxVolume));
    return {};
}

void MpdBackend::setModes(bool repeat, bool single)
{
    const EndOfTrack end = repeat ? (single ? EndOfTrack::RepeatTrack : EndOfTrack::Repeat)
                                  : (single ? EndOfTrack::Stop : EndOfTrack::Next);
    core_->setEndOfTrack(end);
}

void MpdBackend::setRepeat(bool on)
{
    // Carries the single half over unchanged: turning repeat on at Stop gives RepeatTrack, and
    // turning it off again gives Stop.
    setModes(on, oneshot_ || single(core_->endOfTrack()));
}

void MpdBackend::setSingle(Mpd::Single mode)
{
    const bool was = oneshot_;
    oneshot_ = mode == Mpd::Single::Oneshot;
    setModes(repeats(core_->endOfTrack()), mode != Mpd::Single::Off);
    // Going from single to oneshot leaves the core's end-of-track value as it was, so the change
    // of the flag is announced here.
    if (was != oneshot_)
        emit changed(Mpd::Idle::Options);
}

void MpdBackend::setRandom(bool on)
{
    core_->setShuffle(on);
}

void MpdBackend::setConsume(bool on)
{
    core_->setConsume(on);
}

void MpdBackend::clearError()
{
    if (!error_.isEmpty()) {
        error_.clear();
        emit changed(Mpd::Idle::Player);
    }
}

// ---- The queue

Mpd::Result MpdBackend::add(const QString& uri, int pos, bool allowFolder, quint32* firstId)
{
    QString path;
    bool isFolder = false;
    if (Mpd::Result refused = library_.resolve(uri, &path, &isFolder))
        return refused;
    QStringList files;
    if (isFolder) {
        if (!allowFolder)
            return Error { Ack::Arg, QStringLiteral("a folder, not a file: %1").arg(uri) };
        files = library_.musicFilesBelow(path);
    } else if (PlaylistPaths::isVgmPath(path) || PlaylistPaths::isPcmPath(path)) {
        files = QStringList { path };
    } else {
        return Error { Ack::Arg, QStringLiteral("not a VGM or PCM file: %1").arg(uri) };
    }
    // New files go to the end, so the old count is the row of the first one.
    const int first = core_->count();
    const int added = core_->addFiles(files, false);
    // One named file that adds nothing is an error; a folder without playable files is not.
    if (!isFolder && added == 0)
        return Error { Ack::Arg, QStringLiteral("not a VGM file: %1").arg(uri) };
    // With 10 entries, 3 files added at position 2 arrive as rows 10 to 12 and are then moved
    // before row 2. A negative position, or one at or past the old end, leaves them at the end.
    if (added > 0 && pos >= 0 && pos < first) {
        QList<int> rows(added);
        std::iota(rows.begin(), rows.end(), first);
        core_->moveEntries(rows, pos);
    }
    *firstId = core_->model()->idAt(added > 0 && pos >= 0 && pos < first ? pos : first);
    return {};
}

void MpdBackend::remove(int start, int end)
{
    // The range excludes its end: remove(2, 5) takes rows 2, 3 and 4. start must not exceed end,
    // or the list would get a negative size.
    QList<int> rows(end - start);
    std::iota(rows.begin(), rows.end(), start);
    core_->removeEntries(rows);
}

void MpdBackend::move(int start, int end, int to)
{
    const int moved = end - start;
    QList<int> rows(moved);
    std::iota(rows.begin(), rows.end(), start);
    // `to` counts among the entries that stay; the core places before a row of the whole list.
    const int staying = core_->count() - moved;
    // With 10 entries, move(2, 5, 4) leaves 7 staying: 0, 1, 5, 6, 7, 8, 9. Place 4 among them is
    // held by row 7, which is 4 + 3. A target of 1 lies before the block and needs no shift; 7 or
    // more means the end, passed as -1.
    const int before = to >= staying ? -1 : (to < start ? to : to + moved);
    core_->moveEntries(rows, before);
}

void MpdBackend::clear()
{
    core_->clear();
}

void MpdBackend::shuffle(int start, int end)
{
    core_->shuffleEntries(start, end);
}

// ---- The music folder

Mpd::Result MpdBackend::list(
    const QString& uri, bool recursive, bool withTags, const std::function<void(const Mpd::Entry&)>& each)
{
    if (Mpd::Result failed = library_.list(uri, recursive, withTags, each))
        return failed;
    // The top of the folder also shows the stored playlists, where clients (mpc lsplaylists) look.
    if (!recursive && (uri.isEmpty() || uri == QLatin1String("/"))) {
        for (const Mpd::StoredPlaylist& playlist : library_.storedPlaylists()) {
            Mpd::Entry entry;
            entry.kind = Mpd::Entry::Kind::Playlist;
            entry.path = playlist.name;
            entry.modified = playlist.modified;
            each(entry);
        }
    }
    return {};
}

int MpdBackend::update()
{
    // Nothing is kept but the tags read: forgetting them is the whole update.
    library_.forget();
    // Set before the event, so a client asking for the statistics in response gets the new time.
    databaseTime_ = QDateTime::currentSecsSinceEpoch();
    emit changed(Mpd::Idle::Update | Mpd::Idle::Database);
    // The work is already done when the job number is returned; each call gives the next number.
    return ++updateJob_;
}

// ---- Stored playlists

QList<Mpd::StoredPlaylist> MpdBackend::storedPlaylists()
{
    return library_.storedPlaylists();
}

Mpd::Result MpdBackend::load(const QString& name, int start, int end)
{
    QList<M3u::Entry> entries;
    if (Mpd::Result refused = readStoredPlaylist(library_, name, &entries))
        return refused;
    // A start equal to the size is allowed and loads nothing: of 5 entries, 5 is an empty range
    // and 6 an error. An end past the list is cut off in the loop.
    if (start > entries.size())
        return Error { Ack::Arg, QStringLiteral("Bad range") };
    QStringList files;
    for (int i = start; i < std::min<qsizetype>(end, entries.size()); ++i)
        if (!M3u::isPlaylistPath(entries[i].path))
            files.append(entries[i].path);
    core_->addFiles(files, false);
    return {};
}

Mpd::Result MpdBackend::save(const QString& name)
{
    QString path, existing;
    if (Mpd::Result refused = library_.playlistPath(name, false, &path))
        return refused;
    // Checks both for a stored playlist found under this name and for the very file about to be
    // written, so saving does not overwrite either.
    const bool exists = !library_.playlistPath(name, true, &existing).has_value();
    if (exists || QFileInfo::exists(path))
        return Error { Ack::Exist, QStringLiteral("Playlist already exists") };
    // Comes after the checks, so a refused name creates no folder. mkpath also succeeds when the
    // folder is already there.
    if (!QDir().mkpath(library_.playlistsFolder()))
        return Error { Ack::System,
            QStringLiteral("cannot make the folder %1").arg(library_.playlistsFolder()) };
    QList<M3u::Entry> entries;
    for (const PlaylistItem& item : core_->entries())
        entries.append({ item.path(), item.title(), item.length() });
    QString error;
    if (!M3u::writeFile(path, entries, &error))
        return Error { Ack::System, error };
    emit changed(Mpd::Idle::StoredPlaylist);
    return {};
}

Mpd::Result MpdBackend::removeStoredPlaylist(const QString& name)
{
    QString path;
    if (Mpd::Result refused = library_.playlistPath(name, true, &path))
        return refused;
    QFile file(path);
    if (!file.remove())
        return Error { Ack::System, file.errorString() };
    emit changed(Mpd::Idle::StoredPlaylist);
    return {};
}

Mpd::Result MpdBackend::storedPlaylistSongs(const QString& name, bool withTags, QList<Mpd::Song>* songs)
{
    QList<M3u::Entry> entries;
    if (Mpd::Result refused = readStoredPlaylist(library_, name, &entries))
        return refused;
    // Reached only after the whole list was read, so a failure adds no songs. Unlike load(), this
    // also lists entries that are themselves playlists.
    for (const M3u::Entry& entry : entries)
        songs->append(library_.song(entry.path, withTags));
    return {};
}

QString MpdBackend::outputName() const
{
    // Having a volume is what tells the emulated device from the hardware. It is asked on each
    // call because the device can be replaced while this object lives.
    return core_->hasVolume() ? QStringLiteral("Korvel (emulated)") : QStringLiteral("Korvel");
}

QString MpdBackend::outputPlugin() const
{
    // The same texts as the stored values Marlinet::Emulator and Marlinet::KorvelDirect.
    return core_->hasVolume() ? QStringLiteral("emulator") : QStringLiteral("korvelDirect");
}
