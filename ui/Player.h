// The main window: the playlist and its table, the transport buttons, the position display that
// polls the current device every 33 ms while playing, the settings dialog, and the ways files reach
// the playlist (file and folder dialogs, drops of file URIs). It plays on whatever device its
// provider holds now, and follows the provider when that device is rebuilt. All on the GUI thread.
#ifndef PLAYER_H
#define PLAYER_H

#include "PlaylistItem.h"
#include "TrackTiming.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <QStringList>

class Korvel;
class KorvelProvider;
class PlayingRowDelegate;
class PlaylistTableModel;
class PlaylistView;
class VoicesPanel;
class QSlider;
class QTimer;
class SettingsDialog;
class Ui_Player;

class Player : public QMainWindow {
    Q_OBJECT

public:
    // The provider must outlive the window.
    Player(QWidget* parent, KorvelProvider* devices);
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
    // device are left alone), then appends an entry for every path ending in .vgm, .vgz or .pcm
    // (any case). Paths are not checked further.
    void openFiles_(const QList<QString>& paths, bool clear);

    // The absolute paths of a directory's files and subdirectories, without hidden entries, in
    // the order the directory listing gives them (the folder dialogs then sort them naturally).
    static QStringList folderEntries(const QString& directory);
    // The paths that a "text/uri-list" drop names: duplicate lines once, only file URIs, fully
    // percent-decoded, every directory replaced in place by its entries to any depth. A directory
    // already expanded (under any name, symbolic links resolved) is skipped, so cycles end.
    static QStringList dropPaths(const QByteArray& uriList);

    // Editing the playlist: the selected entries go (the playing one is stopped first); every entry
    // goes; every entry is selected.
    void removeSelected();
    void clearPlaylist();
    void selectAll();
    // For the desktop around the window (command line, other instances, media controls, the
    // remembered playlist).
    bool isPlaying() const { return playing; }
    bool isPaused() const { return paused; }
    // The entry started last (or to be started), inside the playlist; -1 when it is empty.
    int currentEntry() const { return boundedIndex(); }
    // The same, but -1 while no entry has been started yet (Next then starts the first).
    int startedEntry() const { return currentIndex < 0 ? -1 : boundedIndex(); }
    const QList<PlaylistItem>& entries() const { return playlist; }
    // Whether next() and prev() would start an entry now.
    bool canGoNext() const;
    bool canGoPrevious() const;
    // The position the display showed last, in samples at 44100 per second.
    quint32 shownPosition() const { return lastPosition; }
    // Appends files, folders (their entries, as Open Folder lists them) and playlists; starts the
    // first entry added when playFirst is set. Paths that do not exist are named in a message.
    void addPaths(const QStringList& paths, bool playFirst);
    // Replaces the playlist by remembered entries and makes `current` the current entry, selected
    // but not started. Entries that know both languages of their tags show the one now chosen.
    void restorePlaylist(const QList<PlaylistItem>& items, int current);
    // The emulated device's volume in percent (0..Marlinet::MaxVolume), as the volume slider
    // shows it; whether the current device has one (the hardware has none).
    int volume() const;
    bool hasVolume() const { return deviceIsEmulated(); }
    // A message for the user: the status bar and standard error.
    void showMessage(const QString& text);
    // The same, after what the status bar already says about the same action.
    void addToMessage(const QString& text);

signals:
    // Playing, paused or the current entry may have changed.
    void stateChanged();
    // Entries were added, removed, moved or changed.
    void playlistChanged();
    // The volume or whether the device has one may have changed.
    void volumeChanged();

public slots:
    void openFiles();
    void openFolder();
    void addFiles();
    void addFolder();
    void itemDoubleClicked(const QModelIndex& index);
    void frame();
    void korvelStopped();
    void settingsTriggered();
    void openPlaylist();
    void savePlaylistAs();
    // Seeks in the current track (while playing or paused; a paused track stays paused at the
    // new place). Past the end of a track that ends, the end-of-track setting applies.
    void seekTo(qint64 milliseconds);
    void seekBy(qint64 milliseconds);
    // Sets the volume as the slider does (stored, and applied to the emulated device); values
    // outside 0..Marlinet::MaxVolume are taken as the nearest end.
    void setVolume(int percent);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Keeps the window's size, place and column layout for the next start.
    void closeEvent(QCloseEvent* event) override;

private:
    void chooseFiles(const QString& title, bool clear);
    void chooseFolder(const QString& title, bool clear);
    void connectKorvel();
    bool deviceIsEmulated() const;
    // The provider's current device.
    Korvel* device() const;
    // After the provider built a new device: follow it.
    void korvelRebuilt();
    void setPlayIcon(bool pause);
    // The current index brought inside the playlist (the playlist may have been replaced since
    // the index was set); -1 only when the playlist is empty.
    int boundedIndex() const;
    // The edit, playback and view menus, shortcuts and tooltips, and the remembered layout.
    void setUpEditing();
    void restoreLayout();
    // Says in the status bar how many files were left out of the last addition, and why.
    void reportLeftOut(int notVgm);
    static bool originalTitles();
    // After the settings dialog saved and the device was rebuilt.
    void settingsSaved();
    // After an entry was handed to the device.
    void trackStarted();
    // The File menu's playlist actions and the change signals (PlayerPlaylists.cpp).
    void setUpPlaylistFiles();
    // The paths with every .m3u/.m3u8 replaced by the files it lists (playlists inside playlists
    // are not followed); one message tells how many listed files are missing.
    QStringList expandPlaylists(const QList<QString>& paths);

    // Playback beyond the plain transport: seeks, the end of a track, what the window shows.
    void setUpPlaybackControls();
    bool startEntry(int index);
    void startDevice(uint32_t target);
    void refuseEntry(int index, const QString& reason);
    // What conversion left out of the track just started, in the status bar.
    void showConversionNote(const QString& note);
    void finishTrack();
    void endOfTrack();
    void showPlaying(bool on);
    void showPosition(uint32_t position, uint32_t length);
    uint32_t entryLength(int index) const;
    uint32_t trackEnd() const;
    void updateVolumeControl();
    void storeVolume(int percent);
    int selectedEntry() const;

    Ui_Player* form;
    KorvelProvider* devices;
    // The device whose end of track the window follows (a replaced one may live on elsewhere).
    QPointer<Korvel> followedDevice;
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
    PlaylistView* playlistView = nullptr;
    VoicesPanel* voicesPanel = nullptr;
    // The tag language the entries were built with.
    bool shownOriginalTitles = false;
    // Follows the current entry while the rows are sorted or moved.
    QPersistentModelIndex currentAnchor;
    QPersistentModelIndex loadedAnchor;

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
    QString shownNote; // the conversion note shown for the playing track
};

#endif
