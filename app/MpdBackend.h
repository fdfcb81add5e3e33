// What MPD clients drive: the playback core (the same one the window and the media controls drive),
// the music folder and the stored playlists, behind the protocol's Mpd::Player. It turns the core's
// signals into the protocol's subsystems (changed), and maps the protocol's play modes onto the
// core's: random is shuffle; repeat and single together are the end-of-track choice (neither: play
// through; single: stop after each track; repeat: repeat the playlist; both: repeat the track);
// single "oneshot" stops after the current track and then turns single off again. The protocol's
// volume is the emulated device's percent up to 100 (more, set in the window, reads as 100); the
// hardware has none. GUI (main) thread only.
#ifndef MPDBACKEND_H
#define MPDBACKEND_H

#include "MpdProtocol.h"
#include "MusicLibrary.h"
#include "PlaybackCore.h"

#include <QElapsedTimer>
#include <QObject>

class MpdBackend : public QObject, public Mpd::Player {
    Q_OBJECT

public:
    // The core must outlive this object.
    MpdBackend(PlaybackCore* core, const QString& musicFolder, const QString& playlistsFolder,
        QObject* parent = nullptr);

    const MusicLibrary& library() const { return library_; }

    Mpd::Status status() override;
    Mpd::Stats stats() override;
    int queueLength() const override;
    Mpd::Song queueSong(int pos) const override;
    int positionOfId(quint32 id) const override;
    quint32 queueVersion() const override;
    quint32 changedAt(int pos) const override;

    Mpd::Result play(int pos) override;
    void setPaused(bool paused) override;
    void togglePause() override;
    void stop() override;
    void next() override;
    void previous() override;
    Mpd::Result seek(int pos, double seconds) override;
    Mpd::Result seekCurrent(double seconds, bool relative) override;

    Mpd::Result setVolume(int percent) override;
    void setRepeat(bool on) override;
    void setRandom(bool on) override;
    void setSingle(Mpd::Single single) override;
    void setConsume(bool on) override;
    void clearError() override;

    Mpd::Result add(const QString& uri, int pos, bool allowFolder, quint32* firstId) override;
    void remove(int start, int end) override;
    void move(int start, int end, int to) override;
    void clear() override;
    void shuffle(int start, int end) override;

    Mpd::Result list(const QString& uri, bool recursive, bool withTags,
        const std::function<void(const Mpd::Entry&)>& each) override;
    int update() override;

    QList<Mpd::StoredPlaylist> storedPlaylists() override;
    Mpd::Result load(const QString& name, int start, int end) override;
    Mpd::Result save(const QString& name) override;
    Mpd::Result removeStoredPlaylist(const QString& name) override;
    Mpd::Result storedPlaylistSongs(const QString& name, bool withTags, QList<Mpd::Song>* songs) override;

    QString outputName() const override;
    QString outputPlugin() const override;

signals:
    // Subsystems (Mpd::Subsystem bits) that changed.
    void changed(unsigned subsystems);

private:
    void stateChanged();
    void setModes(bool repeat, bool single);
    qint64 playedMs() const;

    PlaybackCore* core_;
    mutable MusicLibrary library_;
    QString error_; // why the last play failed
    bool oneshot_ = false;

    // What the player subsystem was last told of.
    PlaybackCore::State lastState_;
    quint32 lastSongId_ = 0;
    quint32 lastVersion_;

    QElapsedTimer started_;
    QElapsedTimer playing_; // valid while playing
    qint64 playedBefore_ = 0;
    int updateJob_ = 0;
    qint64 databaseTime_;
};

#endif
