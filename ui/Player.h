// The main window: the playlist and its table, the transport buttons, the position display that
// polls the current device every 33 ms while playing, the settings dialog, and the ways files reach
// the playlist (file and folder dialogs, drops of file URIs). All on the GUI thread.
#ifndef PLAYER_H
#define PLAYER_H

#include "PlaylistItem.h"
#include "TrackTiming.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QModelIndex>
#include <QString>
#include <QStringList>

class Application;
class PlayingRowDelegate;
class PlaylistTableModel;
class QSlider;
class QTimer;
class SettingsDialog;
class Ui_Player;

class Player : public QMainWindow {
    Q_OBJECT

public:
    Player(QWidget* parent, Application* application);
    ~Player() override;

    // Starts entry index from its beginning on the current device. An index outside the playlist
    // does nothing; an entry that cannot be played shows why in the status bar and the window
    // stops there (or moves on as the end-of-track setting says).
    void play(int index);
    // The play button: pause, resume (at the place of a seek made while paused), or start the
    // selected entry (entry 0 when none is selected; nothing when the playlist is empty).
    void playPause();
    // Ends playback; the current entry stays.
    void stop();
    void prev();
    void next();

    // The position in the current track and its length, in milliseconds: the played length (intro,
    // loops and fade) when a loop count is set and the track loops, else the entry's length. The
    // position is the one shown last (refreshed every 33 ms while playing); 0 when stopped.
    qint64 positionMs() const;
    qint64 lengthMs() const;

    static PlaylistItem getVGMPlaylistItem(const QString& path);
    static PlaylistItem getPCMPlaylistItem(const QString& path);
    // The VGM image of a raw PCM file; an unreadable file converts as empty.
    static QByteArray pcmToVgm(const QString& path);

    // Empties the playlist first when clear is set (the current index, the playing state and the
    // device are left alone), then appends an entry for every path ending in .vgm or .pcm (any
    // case). Paths are not checked further.
    void openFiles_(const QList<QString>& paths, bool clear);

    // The absolute paths of a directory's files and subdirectories, without hidden entries, in
    // the order the directory listing gives them.
    static QStringList folderEntries(const QString& directory);
    // The paths that a "text/uri-list" drop names: duplicate lines once, only file URIs, fully
    // percent-decoded, every directory replaced in place by its entries to any depth. A directory
    // already expanded (under any name, symbolic links resolved) is skipped, so cycles end.
    static QStringList dropPaths(const QByteArray& uriList);

public slots:
    void openFiles();
    void openFolder();
    void addFiles();
    void addFolder();
    void itemDoubleClicked(const QModelIndex& index);
    void frame();
    void korvelStopped();
    void settingsTriggered();
    // Seeks in the current track (while playing or paused; a paused track stays paused at the
    // new place). Past the end of a track that ends, the end-of-track setting applies.
    void seekTo(qint64 milliseconds);
    void seekBy(qint64 milliseconds);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void chooseFiles(const QString& title, bool clear);
    void chooseFolder(const QString& title, bool clear);
    void connectKorvel();
    void setPlayIcon(bool pause);
    // The current index brought inside the playlist (the playlist may have been replaced since
    // the index was set); -1 only when the playlist is empty.
    int boundedIndex() const;

    // Playback beyond the plain transport: seeks, the end of a track, what the window shows.
    void setUpPlaybackControls();
    bool startEntry(int index);
    void startDevice(uint32_t target);
    void refuseEntry(int index, const QString& reason);
    void finishTrack();
    void endOfTrack();
    void showPlaying(bool on);
    void showPosition(uint32_t position, uint32_t length);
    uint32_t entryLength(int index) const;
    uint32_t trackEnd() const;
    bool deviceIsEmulated();
    void updateVolumeControl();
    void volumeChanged(int percent);
    int selectedEntry() const;

    Ui_Player* form;
    Application* application;
    QList<PlaylistItem> playlist;
    PlaylistTableModel* model;
    SettingsDialog* settingsDialog = nullptr;
    int currentIndex = -1;
    bool playing = false;
    bool paused = false;
    QTimer* frameTimer;
    // Set while frame() asks the device for its position: the query may stop the device, whose
    // stopped signal comes back here and must not query again.
    bool inFrame = false;

    PlayingRowDelegate* rowDelegate;
    QSlider* volumeSlider;
    QString idleTitle;
    // The entry started last, its data and timing: seeks restart it from these.
    int loadedIndex = -1;
    QByteArray loadedVgm;
    VGM::TrackTiming loadedTiming;
    uint32_t playedLength = 0; // 0: the track plays as it does by itself
    uint32_t lastPosition = 0; // shown last, in samples
    qint64 pendingSeek = -1; // a seek made while paused, in samples
    bool stopping = false; // the window itself stops the device: not an end of track
    int failedStarts = 0; // entries refused in a row, so moving on ends
};

#endif
