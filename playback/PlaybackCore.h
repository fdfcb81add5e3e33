// The player without a window: the playlist and its order, the current entry, the loaded track and
// its timing, the transport, seeking, volume, the loop count and fade, what follows the end of a
// track, shuffle, and the voices silenced on the emulated device. The window, the media controls
// (MPRIS), the remembered playlist, other starts and the headless player's remote control are all
// clients of this object; none of them drives the device itself.
//
// One position model: the position is the music's time since the start of the track on the scale
// of what it plays (its intro, then with a loop count that many passes of its loop and the fade;
// without one, a looping track folds into its loop). It is the same whatever the device did to get
// there (a muted skip, a register-state image with an offset, a resume after the settings were
// changed) and on both device kinds. A track ends when that position reaches the played length, or
// never when it loops forever; then the end-of-track choice applies.
//
// Positions and lengths are samples at 44100 per second. Qt Core only; GUI (main) thread only.
#ifndef PLAYBACKCORE_H
#define PLAYBACKCORE_H

#include "PlayOrder.h"
#include "PlaybackSettings.h"
#include "PlaylistItem.h"
#include "TrackTiming.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <QStringList>

class Korvel;
class KorvelProvider;
class PlaylistTableModel;
class QTimer;

class PlaybackCore : public QObject {
    Q_OBJECT

public:
    enum class State { Stopped, Playing, Paused };
    using EndOfTrack = PlaybackSettings::EndOfTrack;

    // How often the position is read from the device while a track plays.
    static constexpr int PositionIntervalMs = 33;
    static constexpr quint32 SamplesPerSecond = 44100;

    // The provider must outlive the core.
    explicit PlaybackCore(KorvelProvider* devices, QObject* parent = nullptr);
    ~PlaybackCore() override;

    // ---- The playlist
    // The entries as a table model; views may sort it and move rows in it (the current and loaded
    // entries follow their rows). Owned by the core.
    PlaylistTableModel* model() const { return model_; }
    const QList<PlaylistItem>& entries() const { return entries_; }
    int count() const { return int(entries_.size()); }
    // The entry started last (or to be started), inside the playlist; -1 when it is empty.
    int currentEntry() const;
    // The same, but -1 while no entry has been started yet (Next then starts the first).
    int startedEntry() const;
    // The entry whose track is loaded on the device (seeks restart it); -1 when none.
    int loadedEntry() const { return loadedIndex_; }
    // The VGM image of the track loaded last, in the device's dialect (what seeks restart from and
    // what the voices reader reads); empty before the first track.
    const QByteArray& loadedImage() const { return loadedVgm_; }

    // Appends an entry for every path ending in .vgm, .vgz or .pcm (any case), after the files of
    // .m3u/.m3u8 playlists among them and of folders (every music file below, in natural order);
    // empties the playlist first when clear is set (stopping what plays). A path that does not
    // exist is added as it is (playing it says why it cannot). What cannot play, a named file of
    // another kind and a folder without music are left out and said in messages; files cut short
    // are added with a warning. Returns the number of entries added.
    int addFiles(const QStringList& paths, bool clear);
    // The same for paths a user names (the command line, a drop, another start, a remote client):
    // paths that do not exist are named in a message instead of added. Starts the first entry
    // added when playFirst is set.
    int addPaths(const QStringList& paths, bool playFirst, bool clear = false);
    // Removes entries (the playing one is stopped first); the current entry keeps its place.
    void removeEntries(const QList<int>& rows);
    // Empties the playlist, stopping what plays; Next and Play then begin with the first entry.
    void clear();
    // Moves entries to stand before row `before` (-1: the end).
    void moveEntries(const QList<int>& rows, int before);
    // Puts the entries of rows [first, end) in a random order. While a track plays or is paused,
    // its entry, when inside the range, goes first and the rest of the range follows it shuffled.
    void shuffleEntries(int first, int end);
    // Puts entries back (an undone removal): they stand from `row` on; the current and playing
    // entries keep theirs.
    void insertEntries(int row, const QList<PlaylistItem>& items);
    // Puts the entries named by their model ids in that order, the others after them in theirs
    // (an undone move or sort).
    void restoreOrder(const QList<quint32>& ids);
    // Replaces the playlist by remembered entries and makes `current` the current entry, not
    // started. Entries that know both languages of their tags show the one now chosen.
    void restore(const QList<PlaylistItem>& items, int current);
    // Makes `index` the current entry without starting it (nothing while a track plays or is paused).
    void setCurrentEntry(int index);

    // ---- The transport
    State state() const { return state_; }
    bool isPlaying() const { return state_ == State::Playing; }
    bool isPaused() const { return state_ == State::Paused; }
    // Starts entry `index` from its beginning. An index outside the playlist does nothing; an entry
    // that cannot be played is refused with its reason (entryRefused) and the core moves on as the
    // end-of-track choice says. False when nothing started.
    bool play(int index);
    // Resumes a paused track (at the place of a seek made while paused); when stopped, starts the
    // current entry (the first when none).
    void play();
    void pause();
    // Pause or resume; when stopped, starts `whenStopped` (-1: the current entry).
    void togglePause(int whenStopped = -1);
    // Ends playback; the current entry stays.
    void stop();
    void next();
    void previous();
    // The entry that follows the current one: the same with "repeat the track", the next of the
    // shuffled order, or the next row (the first after the last when repeating the playlist); -1
    // when none follows (or the next shuffled pass is not drawn yet).
    int upcomingEntry() const;
    // Whether next() and previous() would start an entry now.
    bool canGoNext() const;
    bool canGoPrevious() const;
    // Whether a track is loaded that can be seeked in.
    bool canSeek() const;
    // Seeks in the current track (while playing or paused; a paused track stays paused at the new
    // place). Past the end of a track that ends, the end-of-track choice applies.
    void seekTo(qint64 milliseconds);
    void seekBy(qint64 milliseconds);

    // ---- Where it is
    // The position read last (refreshed every PositionIntervalMs while playing), 0 when stopped.
    quint32 position() const;
    // The current entry's length: what it plays (with a loop count: intro, loops and fade), its
    // header's length once loaded, else the playlist's length of it. 0 when the playlist is empty.
    quint32 length() const;
    qint64 positionMs() const;
    qint64 lengthMs() const;
    // Reads the position from the device now (which may find the end of the track) and signals it.
    void refreshPosition();

    // ---- Volume and play modes
    // The emulated device's volume in percent (0..Marlinet::MaxVolume); stored and applied.
    int volume() const { return volume_; }
    void setVolume(int percent);
    // Whether the current device has a volume (the hardware has none).
    bool hasVolume() const;
    // Shuffle and the end-of-track choice are stored settings, read afresh each time.
    bool shuffle() const;
    void setShuffle(bool on);
    EndOfTrack endOfTrack() const;
    void setEndOfTrack(EndOfTrack end);
    // Each entry is removed from the playlist once it has been played (remote controls offer it;
    // not stored).
    bool consume() const { return consume_; }
    void setConsume(bool on);
    // For tests: shuffle draws a fixed sequence of orders.
    void seedShuffle(unsigned value) { order_.seed(value); }

    // ---- The voices of the emulated device
    bool canMuteVoices() const;
    // The voices of the track loaded last, by the engine's names; empty before a track.
    QStringList voiceNames() const { return voiceNames_; }
    // Whether a track has been loaded on the current device since it was built.
    bool voicesKnown() const { return voicesKnown_; }
    // Bit i silences voice i. The mask holds while tracks with the same voices follow each other;
    // a track with other voices, or a rebuilt device, starts with every voice on.
    int mutedVoices() const { return mutedVoices_; }
    void setMutedVoices(int mask);

    // ---- The settings
    // After the settings were saved: the device is built anew from them, the entries take the tag
    // language chosen, and a track that played goes on where it was (a paused one stays paused).
    void applySettings();

    // A message for the user (additions, the remembered playlist, errors); `details` gives what a
    // short message sums up (one line for each file it counts), or nothing.
    void showMessage(const QString& text, const QString& details = QString())
    {
        emit message(text, false, details);
    }
    void addToMessage(const QString& text, const QString& details = QString())
    {
        emit message(text, true, details);
    }

signals:
    // Playing, paused, stopped or the current entry may have changed.
    void stateChanged();
    // The current entry is now `index` (-1: none).
    void currentEntryChanged(int index);
    // Entries were added, removed, moved or changed.
    void playlistChanged();
    // The position and the length (samples), at most every PositionIntervalMs while playing, and
    // at every start, stop, seek and change of the current entry.
    void positionChanged(quint32 position, quint32 length);
    // The volume, or whether the device has one, may have changed.
    void volumeChanged();
    // Shuffle, the end-of-track choice or consume changed.
    void modesChanged();
    // The voices or their mutes changed (a track was loaded, the device was rebuilt).
    void voicesChanged();
    // A new device replaced the old one.
    void deviceChanged();
    // Text for the user; `add` tells that it follows what the same action said before (each text is
    // whole in itself). `details` holds what the text sums up, a line for each file; may be empty.
    void message(const QString& text, bool add, const QString& details);
    // An addition of files begins: what the last one said gives way.
    void additionStarted();
    // The entry could not be played, and why.
    void entryRefused(int index, const QString& path, const QString& reason);
    // What conversion left out of the track just started, or a warning about it; empty when none.
    void trackNote(const QString& note);
    // A track was started (or restarted at a seek) on the device.
    void trackStarted();

private:
    Korvel* device() const;
    bool deviceIsEmulated() const;
    void followDevice();
    void korvelRebuilt();
    void korvelStopped();
    // The model moved rows (sorting, dragging): the current and loaded entries follow.
    void layoutAboutToChange();
    void layoutChanged();
    void rowsAdded(int first, int last);

    // What adding does with a path that does not exist.
    enum class Missing { AddAsEntry, Name };
    int add(const QStringList& paths, bool clear, bool playFirst, Missing missing);

    int boundedIndex() const;
    bool startEntry(int index);
    void startDevice(uint32_t target);
    void refuseEntry(int index, const QString& reason);
    void stopDevice();
    void finishTrack();
    void endOfTrackReached();
    // The entry that follows `from` at the end of a track, or -1.
    int followingEntry(int from) const;
    void setState(State state);
    void setCurrent(int index);
    uint32_t trackEnd() const;
    uint32_t readPosition();
    void emitPosition();
    void loadVoices();
    void applyVolume();
    void applyLoopRule();
    bool originalTitles() const;
    void applyTitleLanguage();
    QList<quint32> allIds() const;
    bool idExists(quint32 id) const;
    // After an entry that played is left behind, with consume on.
    void consumeEntry(int index);

    KorvelProvider* devices_;
    QList<PlaylistItem> entries_;
    PlaylistTableModel* model_;
    QPointer<Korvel> followedDevice_;
    QTimer* positionTimer_;

    State state_ = State::Stopped;
    int currentIndex_ = -1;
    int loadedIndex_ = -1;
    QPersistentModelIndex currentAnchor_;
    QPersistentModelIndex loadedAnchor_;

    // The track loaded last: seeks restart it from these.
    QByteArray loadedVgm_;
    VGM::TrackTiming loadedTiming_;
    uint32_t playedLength_ = 0; // 0: the track plays as it does by itself
    uint32_t lastPosition_ = 0;
    qint64 pendingSeek_ = -1; // a seek made while paused, in samples
    bool stopping_ = false; // the core itself stops the device: not an end of track
    bool inRefresh_ = false; // a position read may stop the device, whose signal must not read again
    int failedStarts_ = 0; // entries refused in a row, so moving on ends

    int volume_ = 100;
    bool consume_ = false;
    PlayOrder order_;

    QStringList voiceNames_;
    int mutedVoices_ = 0;
    bool voicesKnown_ = false;
    // The tag language the entries were built with.
    bool shownOriginalTitles_ = false;
};

#endif
