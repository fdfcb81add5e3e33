#include "PlaybackCore.h"

#include "ConvertedVgm.h"
#include "Korvel.h"
#include "KorvelProvider.h"
#include "Korvel_Emu.h"
#include "M3u.h"
#include "Marlinet.h"
#include "PlaybackPolicy.h"
#include "PlaylistPaths.h"
#include "PlaylistTableModel.h"
#include "Producer.h"
#include "VGM.h"

#include <QFileInfo>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <numeric>

namespace {

qint64 toMs(uint32_t samples)
{
    return qint64(samples) * 1000 / PlaybackCore::SamplesPerSecond;
}

uint32_t toSamples(qint64 ms)
{
    return uint32_t(std::clamp<qint64>(ms, 0, qint64(UINT32_MAX) * 1000 / PlaybackCore::SamplesPerSecond)
        * PlaybackCore::SamplesPerSecond / 1000);
}

// What the track just started says beyond its sound: what conversion left out and, on the real
// device, a track that needs more bytes a second than the link carries.
QString conversionNote(const ConvertedVgm& converted, bool realDevice)
{
    QStringList notes = converted.dropped;
    if (realDevice && converted.peakByteRate > KorvelLinkBytesPerSecond)
        notes.append(PlaybackCore::tr("needs %1 bytes/s, more than the Korvel link carries (%2): it may fall behind")
                         .arg(converted.peakByteRate)
                         .arg(KorvelLinkBytesPerSecond));
    return notes.join(QStringLiteral("; "));
}


} // namespace

PlaybackCore::PlaybackCore(KorvelProvider* devices, QObject* parent)
    : QObject(parent)
    , devices_(devices)
    , model_(new PlaylistTableModel(this, entries_))
    , positionTimer_(new QTimer(this))
{
    positionTimer_->setObjectName(QStringLiteral("positionTimer"));
    positionTimer_->setInterval(PositionIntervalMs);
    connect(positionTimer_, &QTimer::timeout, this, &PlaybackCore::refreshPosition);

    connect(model_, &QAbstractItemModel::layoutAboutToBeChanged, this, &PlaybackCore::layoutAboutToChange);
    connect(model_, &QAbstractItemModel::layoutChanged, this, &PlaybackCore::layoutChanged);
    connect(model_, &QAbstractItemModel::rowsInserted, this,
        [this](const QModelIndex&, int first, int last) { rowsAdded(first, last); });
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &PlaybackCore::playlistChanged);
    connect(model_, &QAbstractItemModel::rowsMoved, this, &PlaybackCore::playlistChanged);
    connect(model_, &QAbstractItemModel::modelReset, this, &PlaybackCore::playlistChanged);
    connect(model_, &QAbstractItemModel::layoutChanged, this, &PlaybackCore::playlistChanged);
    connect(model_, &QAbstractItemModel::dataChanged, this, &PlaybackCore::playlistChanged);

    connect(devices_, &KorvelProvider::korvelRebuilt, this, &PlaybackCore::korvelRebuilt);
    followDevice();
    volume_ = PlaybackSettings::readVolume();
    shownOriginalTitles_ = originalTitles();
    applyLoopRule();
    applyVolume();
}

PlaybackCore::~PlaybackCore() = default;

Korvel* PlaybackCore::device() const
{
    return devices_->korvel();
}

bool PlaybackCore::deviceIsEmulated() const
{
    return dynamic_cast<Producer<short>*>(device()) != nullptr;
}

void PlaybackCore::followDevice()
{
    Korvel* korvel = device();
    if (followedDevice_ && followedDevice_ != korvel)
        disconnect(followedDevice_, &Korvel::stopped, this, &PlaybackCore::korvelStopped);
    followedDevice_ = korvel;
    if (korvel)
        connect(korvel, &Korvel::stopped, this, &PlaybackCore::korvelStopped, Qt::UniqueConnection);
}

void PlaybackCore::korvelRebuilt()
{
    // The old device went with its connections; follow the new one to the end of its tracks.
    followDevice();
    voiceNames_.clear();
    voicesKnown_ = false;
    mutedVoices_ = 0;
    if (Korvel* korvel = device(); korvel && korvel->canMuteVoices())
        korvel->setMutedVoices(0);
    applyVolume();
    emit deviceChanged();
    emit voicesChanged();
    emit volumeChanged();
}

// ---- The playlist

int PlaybackCore::boundedIndex() const
{
    if (entries_.isEmpty())
        return -1;
    return qBound(0, currentIndex_, count() - 1);
}

int PlaybackCore::currentEntry() const
{
    return boundedIndex();
}

int PlaybackCore::startedEntry() const
{
    return currentIndex_ < 0 ? -1 : boundedIndex();
}

void PlaybackCore::setCurrent(int index)
{
    const int before = boundedIndex();
    currentIndex_ = index;
    if (boundedIndex() != before || index == before)
        emit currentEntryChanged(boundedIndex());
}

void PlaybackCore::setCurrentEntry(int index)
{
    if (state_ != State::Stopped || index < -1 || index >= count())
        return;
    setCurrent(index);
    emit stateChanged();
    emitPosition();
}

bool PlaybackCore::originalTitles() const
{
    return QSettings(Marlinet::Organization, Marlinet::Application)
               .value(Marlinet::TitleLanguageKey, QString::fromLatin1(Marlinet::DefaultTitleLanguage))
               .toString()
        == Marlinet::TitlesOriginal;
}

int PlaybackCore::addFiles(const QStringList& paths, bool clear)
{
    return add(paths, clear, false, Missing::AddAsEntry);
}

int PlaybackCore::addPaths(const QStringList& paths, bool playFirst, bool clear)
{
    return add(paths, clear, playFirst, Missing::Name);
}

namespace {

// "name: why", one line for each file a message counts.
struct FileNote {
    QString path;
    QString text;
};

QString detailLines(const QList<FileNote>& notes)
{
    QStringList lines;
    lines.reserve(notes.size());
    for (const FileNote& note : notes)
        lines.append(QFileInfo(note.path).fileName() + QStringLiteral(": ") + note.text);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

int PlaybackCore::add(const QStringList& paths, bool clear, bool playFirst, Missing missing)
{
    if (clear) {
        // The playing entry goes with the list it belongs to.
        if (state_ != State::Stopped)
            stop();
        loadedIndex_ = -1;
        model_->clear();
        order_.clear();
    }
    const bool original = originalTitles();
    emit additionStarted();

    // What the paths stand for, in their order: the files of folders and playlists in their place.
    // Only a path named itself is told about when it is of no kind the playlist takes; what a
    // folder holds beside its music (covers, notes, its own playlists) is passed over.
    struct Candidate {
        QString path;
        bool named;
    };
    QList<Candidate> candidates;
    QStringList absent;
    QStringList withoutMusic;
    int missingInLists = 0;
    QStringList unreadableLists;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            const QStringList files = PlaylistPaths::musicFilesBelow(path);
            if (files.isEmpty())
                withoutMusic.append(path);
            for (const QString& file : files)
                candidates.append({ file, false });
        } else if (!info.exists() && missing == Missing::Name) {
            absent.append(path);
        } else if (M3u::isPlaylistPath(path)) {
            const M3u::ReadResult list = M3u::readFile(path);
            if (!list.error.isEmpty())
                unreadableLists.append(
                    info.fileName() + QStringLiteral(" (") + list.error + QLatin1Char(')'));
            missingInLists += list.missing;
            for (const M3u::Entry& entry : list.entries) {
                if (!M3u::isPlaylistPath(entry.path)) // playlists inside playlists are not followed
                    candidates.append({ entry.path, false });
            }
        } else {
            candidates.append({ path, true });
        }
    }
    if (missingInLists > 0)
        addToMessage(missingInLists == 1
                ? tr("1 file of the playlist could not be found and was left out.")
                : tr("%1 files of the playlist could not be found and were left out.").arg(missingInLists));
    if (!unreadableLists.isEmpty())
        addToMessage(tr("Could not read the playlist %1.").arg(unreadableLists.join(QStringLiteral(", "))));

    QList<PlaylistItem> items;
    QList<FileNote> refused;
    QList<FileNote> warned;
    for (const Candidate& candidate : candidates) {
        const QString& path = candidate.path;
        if (PlaylistPaths::isVgmPath(path)) {
            QString refusal;
            if (std::optional<PlaylistItem> item = PlaylistItem::fromMaybeVgmFile(path, original, &refusal)) {
                if (!item->warning().isEmpty())
                    warned.append({ path, item->warning() });
                items.append(std::move(*item));
            } else {
                refused.append({ path, refusal });
            }
        } else if (PlaylistPaths::isPcmPath(path)) {
            items.append(PlaylistItem::fromPcmFile(path));
        } else if (candidate.named) {
            refused.append({ path, tr("Its name does not end in .vgm, .vgz, .pcm, .m3u or .m3u8") });
        }
    }
    const int first = count();
    model_->appendRows(items);

    // Each message whole in itself, in the order of what happened; an addition that says nothing
    // leaves what the one before said gone.
    if (refused.size() == 1)
        addToMessage(
            tr("Cannot add %1: %2").arg(QFileInfo(refused.first().path).fileName(), refused.first().text));
    else if (!refused.isEmpty())
        addToMessage(
            tr("%1 files left out: they cannot be played.").arg(refused.size()), detailLines(refused));
    if (warned.size() == 1)
        addToMessage(detailLines(warned));
    else if (!warned.isEmpty())
        addToMessage(tr("%1 files added are cut short.").arg(warned.size()), detailLines(warned));
    if (!withoutMusic.isEmpty())
        addToMessage(tr("No playable files in %1.").arg(withoutMusic.join(QStringLiteral(", "))));
    emitPosition();
    // Started before the missing paths are named: starting a track says what its conversion left out.
    if (playFirst && first < count())
        play(first);
    if (!absent.isEmpty())
        addToMessage(tr("Not found: %1").arg(absent.join(QStringLiteral(", "))));
    return int(items.size());
}

void PlaybackCore::removeEntries(const QList<int>& rowsGiven)
{
    const QList<int> rows = PlaylistTableModel::uniqueRows(rowsGiven, count());
    if (rows.isEmpty())
        return;
    const auto before = [&rows](int index) {
        return int(std::count_if(rows.begin(), rows.end(), [index](int r) { return r < index; }));
    };
    if (state_ != State::Stopped && rows.contains(currentIndex_))
        stop();
    else if (currentIndex_ > 0)
        currentIndex_ -= before(currentIndex_);
    if (rows.contains(loadedIndex_))
        loadedIndex_ = -1;
    else if (loadedIndex_ > 0)
        loadedIndex_ -= before(loadedIndex_);
    model_->removeEntries(rows);
    emit currentEntryChanged(boundedIndex());
    emitPosition();
}

void PlaybackCore::clear()
{
    if (state_ != State::Stopped)
        stop();
    model_->clear();
    // As at start-up: Next and Play begin with the first entry added.
    currentIndex_ = -1;
    loadedIndex_ = -1;
    order_.clear();
    emit currentEntryChanged(-1);
    emit stateChanged();
    emitPosition();
}

void PlaybackCore::moveEntries(const QList<int>& rows, int before)
{
    model_->moveEntries(rows, before);
}

void PlaybackCore::shuffleEntries(int first, int end)
{
    first = std::max(first, 0);
    end = std::min(end, count());
    if (end - first < 2)
        return;
    QList<int> order(count());
    std::iota(order.begin(), order.end(), 0);
    int from = first;
    // What plays goes first, so the rest of the range plays after it.
    const int playing = state_ != State::Stopped ? currentIndex_ : -1;
    if (playing >= first && playing < end) {
        std::swap(order[first], order[playing]);
        ++from;
    }
    order_.shuffleRows(order.begin() + from, order.begin() + end);
    model_->permuteRows(order);
}

void PlaybackCore::insertEntries(int row, const QList<PlaylistItem>& items)
{
    model_->insertEntries(row, items); // rowsAdded() moves the current and loaded entries down
    emit currentEntryChanged(boundedIndex());
    emitPosition();
}

void PlaybackCore::restoreOrder(const QList<quint32>& ids)
{
    model_->restoreOrder(ids);
}

void PlaybackCore::restore(const QList<PlaylistItem>& items, int current)
{
    model_->clear();
    order_.clear();
    loadedIndex_ = -1;
    QList<PlaylistItem> shown;
    shown.reserve(items.size());
    for (const PlaylistItem& item : items)
        shown.append(item.inLanguage(shownOriginalTitles_));
    model_->appendRows(shown);
    currentIndex_ = items.isEmpty() ? -1 : qBound(-1, current, int(items.size()) - 1);
    emit currentEntryChanged(boundedIndex());
    emit stateChanged();
    emitPosition();
}

void PlaybackCore::layoutAboutToChange()
{
    currentAnchor_
        = currentIndex_ >= 0 ? QPersistentModelIndex(model_->index(currentIndex_, 0)) : QPersistentModelIndex();
    loadedAnchor_
        = loadedIndex_ >= 0 ? QPersistentModelIndex(model_->index(loadedIndex_, 0)) : QPersistentModelIndex();
}

void PlaybackCore::layoutChanged()
{
    if (currentAnchor_.isValid())
        currentIndex_ = currentAnchor_.row();
    loadedIndex_ = loadedAnchor_.isValid() ? loadedAnchor_.row() : -1;
    currentAnchor_ = QPersistentModelIndex();
    loadedAnchor_ = QPersistentModelIndex();
    emit currentEntryChanged(boundedIndex());
}

void PlaybackCore::rowsAdded(int first, int last)
{
    // Rows put in above the current or loaded entry move it down with them.
    const int added = last - first + 1;
    if (currentIndex_ >= first && currentIndex_ < count() - added)
        currentIndex_ += added;
    if (loadedIndex_ >= first)
        loadedIndex_ += added;
    if (!order_.isEmpty()) {
        QList<quint32> ids;
        for (int row = first; row <= last; ++row)
            ids.append(model_->idAt(row));
        order_.added(ids);
    }
    emit playlistChanged();
}

QList<quint32> PlaybackCore::allIds() const
{
    QList<quint32> ids;
    ids.reserve(count());
    for (int row = 0; row < count(); ++row)
        ids.append(model_->idAt(row));
    return ids;
}

bool PlaybackCore::idExists(quint32 id) const
{
    return model_->rowOfId(id) >= 0;
}

void PlaybackCore::applyTitleLanguage()
{
    const bool original = originalTitles();
    if (original == shownOriginalTitles_)
        return;
    shownOriginalTitles_ = original;
    model_->rebuildEntries([original](const PlaylistItem& item) {
        // Entries that carry both languages switch without reading their files.
        if (item.language() != PlaylistItem::Language::Unknown)
            return item.inLanguage(original);
        // The others are read again; one whose file is out of reach (a drive not mounted) keeps
        // the texts it has rather than losing them.
        const QFileInfo file(item.path());
        return PlaylistPaths::isVgmPath(item.path()) && file.isFile()
            ? PlaylistItem::fromVgmFile(item.path(), original)
            : item;
    });
}

// ---- The transport

void PlaybackCore::setState(State state)
{
    state_ = state;
    if (state == State::Playing)
        positionTimer_->start();
    else
        positionTimer_->stop();
}

bool PlaybackCore::play(int index)
{
    if (index < 0 || index >= count())
        return false;
    if (shuffle()) {
        if (order_.isEmpty())
            order_.begin(allIds(), 0);
        order_.started(model_->idAt(index));
    }
    return startEntry(index);
}

bool PlaybackCore::startEntry(int index)
{
    if (index < 0 || index >= count())
        return false;
    // With consume, the entry that played goes once playback leaves it.
    if (consume_ && loadedIndex_ >= 0 && loadedIndex_ != index) {
        const quint32 id = model_->idAt(index);
        consumeEntry(loadedIndex_);
        index = model_->rowOfId(id);
        if (index < 0)
            return false;
    }
    const QString path = entries_.at(index).path();
    QByteArray vgm;
    QString note;
    QString conversionError;
    if (PlaylistPaths::isVgmPath(path)) {
        // Both device kinds play the device's dialect: published-format files are converted.
        const ConvertedVgm converted = convertVgmFile(path);
        vgm = converted.image;
        conversionError = converted.error;
        note = conversionNote(converted, Marlinet::readOutputDevice() == Marlinet::KorvelDirect);
        // Where the music stops early, the silence that follows has its word.
        const QString& warning = entries_.at(index).warning();
        if (!warning.isEmpty())
            note = note.isEmpty() ? warning : warning + QStringLiteral("; ") + note;
    } else if (PlaylistPaths::isPcmPath(path)) {
        vgm = VGM::pcmFileToVgm(path);
    }
    // What the converter found wrong with the file, or else what the data is not.
    const QString reason = conversionError.isEmpty() ? PlaybackPolicy::unplayableReason(vgm) : conversionError;
    if (!reason.isEmpty()) {
        refuseEntry(index, reason);
        return false;
    }
    emit trackNote(note);

    pendingSeek_ = -1;
    failedStarts_ = 0;
    loadedIndex_ = index;
    loadedVgm_ = vgm;
    loadedTiming_ = VGM::trackTiming(vgm);
    const PlaybackSettings settings = PlaybackSettings::read();
    playedLength_ = settings.playedLength(loadedTiming_);
    applyLoopRule();
    // An entry remembered without its loop learns it now, so the playlist shows what it plays.
    if (!entries_.at(index).timingKnown()) {
        PlaylistItem item = entries_.at(index);
        item.setTiming(loadedTiming_.total, loadedTiming_.loops() ? loadedTiming_.loop : 0);
        model_->replaceEntry(index, item);
    }
    setCurrent(index);
    setState(State::Playing);
    startDevice(0);
    emit stateChanged();
    emitPosition();
    return true;
}

void PlaybackCore::startDevice(uint32_t target)
{
    const PlaybackPolicy::Start start = PlaybackPolicy::startAt(loadedVgm_, target, deviceIsEmulated());
    device()->play(start.data, start.startSample, 0, start.offsetOnly);
    lastPosition_ = target;
    // Every load of the track: the voices silenced before stay silenced.
    loadVoices();
    emit trackStarted();
}

void PlaybackCore::loadVoices()
{
    Korvel* korvel = device();
    if (!korvel || !korvel->canMuteVoices())
        return;
    const QStringList names = korvel->voiceNames();
    // Other voices: the old mutes mean nothing for them.
    if (names != voiceNames_ || !voicesKnown_)
        mutedVoices_ = 0;
    voiceNames_ = names;
    voicesKnown_ = true;
    korvel->setMutedVoices(mutedVoices_);
    emit voicesChanged();
}

void PlaybackCore::refuseEntry(int index, const QString& reason)
{
    emit entryRefused(index, entries_.at(index).path(), reason);
    if (state_ != State::Stopped)
        stopDevice();
    setState(State::Stopped);
    pendingSeek_ = -1;
    loadedIndex_ = -1;
    setCurrent(index);
    emit stateChanged();
    emitPosition();
    // Move on as after the end of a track, but not round a playlist where nothing plays, and not
    // again and again to one entry that cannot play.
    if (endOfTrack() != EndOfTrack::RepeatTrack && ++failedStarts_ < count())
        QTimer::singleShot(0, this, &PlaybackCore::endOfTrackReached);
    else
        failedStarts_ = 0;
}

void PlaybackCore::stopDevice()
{
    stopping_ = true;
    device()->stop();
    stopping_ = false;
}

void PlaybackCore::play()
{
    if (state_ == State::Paused) {
        setState(State::Playing);
        if (pendingSeek_ >= 0) {
            const uint32_t target = uint32_t(pendingSeek_);
            pendingSeek_ = -1;
            startDevice(target);
        } else {
            device()->play();
        }
        emit stateChanged();
        emitPosition();
    } else if (state_ == State::Stopped && !entries_.isEmpty()) {
        play(std::max(0, currentEntry()));
    }
}

void PlaybackCore::pause()
{
    if (state_ != State::Playing)
        return;
    refreshPosition();
    if (state_ != State::Playing) // the read found the end
        return;
    setState(State::Paused);
    device()->pause();
    emit stateChanged();
    emitPosition();
}

void PlaybackCore::togglePause(int whenStopped)
{
    if (state_ == State::Playing)
        pause();
    else if (state_ == State::Paused)
        play();
    else if (!entries_.isEmpty())
        play(whenStopped >= 0 && whenStopped < count() ? whenStopped : std::max(0, currentEntry()));
}

void PlaybackCore::stop()
{
    setState(State::Stopped);
    pendingSeek_ = -1;
    stopDevice();
    lastPosition_ = 0;
    emit stateChanged();
    emitPosition();
}

void PlaybackCore::next()
{
    if (shuffle()) {
        if (order_.isEmpty())
            order_.begin(allIds(), startedEntry() >= 0 ? model_->idAt(startedEntry()) : 0);
        const auto exists = [this](quint32 id) { return idExists(id); };
        quint32 id = order_.takeNext(exists);
        if (!id && endOfTrack() == EndOfTrack::Repeat && count() > 0) {
            order_.newPass(allIds());
            id = order_.takeNext(exists);
        }
        if (id)
            startEntry(model_->rowOfId(id));
        return;
    }
    // The bound keeps -1 (nothing started yet) so that Next starts entry 0.
    const int index = entries_.isEmpty() ? -1 : qMin(currentIndex_, count() - 1);
    if (index < count() - 1)
        startEntry(index + 1);
}

void PlaybackCore::previous()
{
    if (shuffle()) {
        if (const quint32 id = order_.takePrevious([this](quint32 id) { return idExists(id); }))
            startEntry(model_->rowOfId(id));
        return;
    }
    const int index = boundedIndex();
    if (index > 0)
        startEntry(index - 1);
}

int PlaybackCore::upcomingEntry() const
{
    if (entries_.isEmpty())
        return -1;
    const EndOfTrack end = endOfTrack();
    const int current = startedEntry();
    if (end == EndOfTrack::RepeatTrack && current >= 0)
        return current;
    if (shuffle()) {
        const quint32 id = order_.next([this](quint32 id) { return idExists(id); });
        return id ? model_->rowOfId(id) : -1;
    }
    if (current + 1 < count())
        return current + 1;
    return end == EndOfTrack::Repeat ? 0 : -1;
}

bool PlaybackCore::canGoNext() const
{
    if (entries_.isEmpty())
        return false;
    if (shuffle()) {
        if (order_.isEmpty() || endOfTrack() == EndOfTrack::Repeat)
            return true;
        return order_.next([this](quint32 id) { return idExists(id); }) != 0;
    }
    return qMin(currentIndex_, count() - 1) < count() - 1;
}

bool PlaybackCore::canGoPrevious() const
{
    if (shuffle())
        return order_.previous([this](quint32 id) { return idExists(id); }) != 0;
    return boundedIndex() > 0;
}

bool PlaybackCore::canSeek() const
{
    return state_ != State::Stopped && loadedIndex_ >= 0 && loadedIndex_ == currentIndex_ && length() > 0;
}

void PlaybackCore::korvelStopped()
{
    // A stop the core did not ask for is the end of the track.
    if (state_ != State::Playing || stopping_)
        return;
    setState(State::Stopped);
    lastPosition_ = 0;
    emit stateChanged();
    emitPosition();
    // After the device's stop has returned: the next entry starts outside its signal.
    QTimer::singleShot(0, this, &PlaybackCore::endOfTrackReached);
}

void PlaybackCore::finishTrack()
{
    // Stopped by the core, then on as after a track that ended by itself.
    stop();
    endOfTrackReached();
}

void PlaybackCore::endOfTrackReached()
{
    if (state_ != State::Stopped)
        return; // something was started meanwhile
    const int ended = boundedIndex();
    const EndOfTrack end = endOfTrack();
    int following = -1;
    if (end == EndOfTrack::RepeatTrack) {
        following = ended;
    } else if (end != EndOfTrack::Stop && shuffle()) {
        if (order_.isEmpty())
            order_.begin(allIds(), ended >= 0 ? model_->idAt(ended) : 0);
        const auto exists = [this](quint32 id) { return idExists(id); };
        quint32 id = order_.takeNext(exists);
        if (!id && end == EndOfTrack::Repeat && count() > 0) {
            order_.newPass(allIds());
            id = order_.takeNext(exists);
        }
        following = id ? model_->rowOfId(id) : -1;
    } else {
        following = PlaybackPolicy::nextEntry(ended, count(), end);
    }
    if (consume_ && end != EndOfTrack::RepeatTrack && loadedIndex_ >= 0) {
        const quint32 id = following >= 0 ? model_->idAt(following) : 0;
        consumeEntry(loadedIndex_);
        following = id ? model_->rowOfId(id) : -1;
    }
    if (following >= 0)
        startEntry(following);
}

void PlaybackCore::consumeEntry(int index)
{
    if (index < 0 || index >= count())
        return;
    // The entry goes as if removed by hand, but what plays is not stopped for it.
    if (currentIndex_ > index)
        --currentIndex_;
    loadedIndex_ = -1;
    model_->removeEntries({ index });
    emit currentEntryChanged(boundedIndex());
}

void PlaybackCore::seekTo(qint64 milliseconds)
{
    if (state_ == State::Stopped || loadedIndex_ < 0 || loadedIndex_ != currentIndex_)
        return;
    uint64_t target = toSamples(milliseconds);
    if (const uint32_t end = trackEnd()) {
        if (target >= end) {
            finishTrack();
            return;
        }
    } else if (loadedTiming_.loops() && target >= loadedTiming_.total) {
        // Looping forever: a seek past the end lands where that much playing would have folded.
        const uint32_t intro = loadedTiming_.intro();
        target = intro + (target - intro) % loadedTiming_.loop;
    }
    if (state_ == State::Paused) {
        pendingSeek_ = qint64(target);
        lastPosition_ = uint32_t(target);
        emitPosition();
        return;
    }
    startDevice(uint32_t(target));
    refreshPosition();
}

void PlaybackCore::seekBy(qint64 milliseconds)
{
    seekTo(std::max<qint64>(0, positionMs() + milliseconds));
}

// ---- Where it is

// Where the current track ends by itself (0: a track that loops forever).
uint32_t PlaybackCore::trackEnd() const
{
    if (playedLength_)
        return playedLength_;
    if (loadedTiming_.loops())
        return 0;
    return loadedTiming_.total ? loadedTiming_.total : model_->shownLength(loadedIndex_);
}

uint32_t PlaybackCore::readPosition()
{
    if (state_ == State::Stopped)
        return 0;
    if (state_ == State::Paused && pendingSeek_ >= 0)
        return uint32_t(pendingSeek_);
    // Both device kinds give the music's time, counting what they skipped or were told to start at.
    return device()->position();
}

void PlaybackCore::refreshPosition()
{
    if (inRefresh_)
        return;
    inRefresh_ = true;
    const uint32_t read = readPosition(); // may find the end and stop the device
    inRefresh_ = false;
    lastPosition_ = state_ == State::Stopped ? 0 : read;
    if (state_ == State::Playing)
        positionTimer_->start(); // whoever read it, the next read is an interval away
    emitPosition();
}

void PlaybackCore::emitPosition()
{
    emit positionChanged(position(), length());
}

quint32 PlaybackCore::position() const
{
    if (state_ == State::Paused && pendingSeek_ >= 0)
        return quint32(pendingSeek_);
    return state_ == State::Stopped ? 0 : lastPosition_;
}

quint32 PlaybackCore::length() const
{
    const int entry = boundedIndex();
    if (entry < 0)
        return 0;
    if (entry == loadedIndex_) {
        if (playedLength_)
            return playedLength_;
        if (loadedTiming_.total)
            return loadedTiming_.total;
    }
    return model_->shownLength(entry);
}

qint64 PlaybackCore::positionMs() const
{
    return toMs(position());
}

qint64 PlaybackCore::lengthMs() const
{
    return toMs(length());
}

// ---- Volume and play modes

bool PlaybackCore::hasVolume() const
{
    return deviceIsEmulated();
}

void PlaybackCore::applyVolume()
{
    if (auto* emu = qobject_cast<Korvel_Emu*>(device()))
        emu->setVolume(volume_);
}

void PlaybackCore::setVolume(int percent)
{
    const int bounded = qBound(0, percent, Marlinet::MaxVolume);
    QSettings(Marlinet::Organization, Marlinet::Application).setValue(Marlinet::VolumeKey, bounded);
    const bool changed = bounded != volume_;
    volume_ = bounded;
    applyVolume();
    if (changed)
        emit volumeChanged();
}

void PlaybackCore::setShuffle(bool on)
{
    if (on == shuffle())
        return;
    QSettings(Marlinet::Organization, Marlinet::Application).setValue(Marlinet::ShuffleKey, on);
    // Turning it off keeps the current entry; turning it on starts a pass from it.
    if (on)
        order_.begin(allIds(), startedEntry() >= 0 ? model_->idAt(startedEntry()) : 0);
    else
        order_.clear();
    emit modesChanged();
    emit stateChanged();
}

bool PlaybackCore::shuffle() const
{
    return PlaybackSettings::read().shuffle;
}

PlaybackCore::EndOfTrack PlaybackCore::endOfTrack() const
{
    return PlaybackSettings::read().endOfTrack;
}

void PlaybackCore::setEndOfTrack(EndOfTrack end)
{
    if (end == endOfTrack())
        return;
    QSettings(Marlinet::Organization, Marlinet::Application)
        .setValue(Marlinet::EndOfTrackKey, PlaybackSettings::text(end));
    emit modesChanged();
    emit stateChanged();
}

void PlaybackCore::setConsume(bool on)
{
    if (on == consume_)
        return;
    consume_ = on;
    emit modesChanged();
}

void PlaybackCore::applyLoopRule()
{
    const PlaybackSettings settings = PlaybackSettings::read();
    model_->setLoopRule(settings.loopCount, settings.fadeSamples());
}

// ---- Voices

bool PlaybackCore::canMuteVoices() const
{
    Korvel* korvel = device();
    return korvel && korvel->canMuteVoices();
}

void PlaybackCore::setMutedVoices(int mask)
{
    mutedVoices_ = mask;
    if (Korvel* korvel = device(); korvel && korvel->canMuteVoices())
        korvel->setMutedVoices(mask);
    emit voicesChanged();
}

// ---- Settings

void PlaybackCore::applySettings()
{
    const State was = state_;
    const uint32_t at = position();
    stopping_ = true;
    devices_->rebuildKorvel(); // korvelRebuilt() follows the new device
    stopping_ = false;
    applyTitleLanguage();
    applyLoopRule();
    emit modesChanged();
    if (was == State::Stopped || loadedIndex_ < 0) {
        emitPosition();
        return;
    }
    // The track goes on where it was, on the new device and under the new settings.
    playedLength_ = PlaybackSettings::read().playedLength(loadedTiming_);
    const uint32_t end = trackEnd();
    if (end && at >= end) {
        finishTrack();
    } else if (was == State::Playing) {
        startDevice(at);
        refreshPosition();
    } else {
        pendingSeek_ = at;
        emitPosition();
    }
}
