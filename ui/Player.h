// The main window: a view and controller of the playback core. It shows the core's playlist in its
// table (through the filter box), its position in the time label and the slider (refreshed every
// 33 ms while playing), the transport buttons and menus, the settings dialog, the ways files reach
// the playlist (file and folder dialogs, drops of file URIs), the edits Undo takes back, the WAV
// export, the track information and the messages of the session. It owns no playback state:
// everything it does goes through the core, which other controls (media keys, remote clients)
// drive as well. GUI thread only.
#ifndef PLAYER_H
#define PLAYER_H

#include "PlaybackCore.h"
#include "PlaylistItem.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QMainWindow>
#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <QStringList>

class KorvelProvider;
class MessageLog;
class PlayingRowDelegate;
class PlaylistFilterModel;
class PlaylistTableModel;
class PlaylistView;
class VoicesPanel;
class WavExport;
class QAction;
class QLineEdit;
class QProgressDialog;
class QMenu;
class QUndoStack;
class QSlider;
class QTimer;
class SettingsDialog;
class Ui_Player;

class Player : public QMainWindow {
    Q_OBJECT

public:
    // A window over a playback core of its own, on the provider's device (which must outlive it).
    Player(QWidget* parent, KorvelProvider* devices);
    // A window over a core that outlives it (the program's one core, which other controls share).
    Player(QWidget* parent, PlaybackCore* core);
    ~Player() override;

    PlaybackCore* core() const { return core_; }

    // Starts entry index from its beginning on the current device. An index outside the playlist
    // does nothing; an entry that cannot be played shows why in the status bar and the player
    // stops there (or moves on as the end-of-track setting says).
    void play(int index) { core_->play(index); }
    // The play button: pause, resume (at the place of a seek made while paused), or start the
    // selected entry (entry 0 when none is selected; nothing when the playlist is empty).
    void playPause();
    // Ends playback; the current entry stays.
    void stop() { core_->stop(); }
    void prev() { core_->previous(); }
    void next() { core_->next(); }

    // The position in the current track and its length, in milliseconds: the played length (intro,
    // loops and fade) when a loop count is set and the track loops, else the entry's length. The
    // position is the one shown last (refreshed every 33 ms while playing); 0 when stopped.
    qint64 positionMs() const { return core_->positionMs(); }
    qint64 lengthMs() const { return core_->lengthMs(); }

    static PlaylistItem getVGMPlaylistItem(const QString& path);
    static PlaylistItem getPCMPlaylistItem(const QString& path);
    // The VGM image of a raw PCM file; an unreadable file converts as empty.
    static QByteArray pcmToVgm(const QString& path);

    // Empties the playlist first when clear is set (stopping what plays), then appends an entry for
    // every path ending in .vgm, .vgz or .pcm (any case), and the files of playlists and folders
    // among them (PlaybackCore::addFiles).
    void openFiles_(const QList<QString>& paths, bool clear) { core_->addFiles(paths, clear); }

    // The absolute paths of a directory's files and subdirectories, without hidden entries, in
    // natural order of their names (the folder dialogs add the music files below it in this order).
    static QStringList folderEntries(const QString& directory);
    // The paths that a "text/uri-list" drop names: duplicate lines once, only file URIs, fully
    // percent-decoded, every directory replaced in place by its entries to any depth. A directory
    // already expanded (under any name, symbolic links resolved) is skipped, so cycles end.
    static QStringList dropPaths(const QByteArray& uriList);

    // Editing the playlist, each a step Undo takes back: the selected entries go (the playing one is
    // stopped first); every entry goes. Then: every entry shown is selected.
    void removeSelected();
    void clearPlaylist();
    void selectAll();
    // For the desktop around the window.
    bool isPlaying() const { return core_->isPlaying(); }
    bool isPaused() const { return core_->isPaused(); }
    int currentEntry() const { return core_->currentEntry(); }
    int startedEntry() const { return core_->startedEntry(); }
    const QList<PlaylistItem>& entries() const { return core_->entries(); }
    bool canGoNext() const { return core_->canGoNext(); }
    bool canGoPrevious() const { return core_->canGoPrevious(); }
    // The position the display showed last, in samples at 44100 per second.
    quint32 shownPosition() const { return core_->position(); }
    // Appends files, folders (every music file below them, in natural order) and playlists; starts
    // the first entry added when playFirst is set. Paths that do not exist are named in a message.
    void addPaths(const QStringList& paths, bool playFirst) { core_->addPaths(paths, playFirst); }
    // Replaces the playlist by remembered entries and makes `current` the current entry, selected
    // but not started.
    void restorePlaylist(const QList<PlaylistItem>& items, int current) { core_->restore(items, current); }
    // The emulated device's volume in percent (0..Marlinet::MaxVolume), as the volume slider
    // shows it; whether the current device has one (the hardware has none).
    int volume() const { return core_->volume(); }
    bool hasVolume() const { return core_->hasVolume(); }
    // A message for the user: the status bar (for a while), its tooltip with the lines the message
    // sums up, the message log (View > Messages) and standard error.
    void showMessage(const QString& text, const QString& details = QString());
    // The same, beside what the status bar already says about the same action (each apart).
    void addToMessage(const QString& text, const QString& details = QString());
    // Every message of this session.
    MessageLog* messageLog() const { return messageLog_; }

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
    // Reads the position now and shows it (the frame timer calls it while playing).
    void frame();
    void settingsTriggered();
    // The chosen entries (the selection; else the current entry) rendered to WAV files as
    // marlinet-render renders them, on a worker thread with a progress dialog and Cancel.
    void exportToWav();
    // A dialog of everything known about the first chosen entry.
    void showTrackInformation();
    void showAbout();
    void openPlaylist();
    void savePlaylistAs();
    // Seeks in the current track (while playing or paused; a paused track stays paused at the
    // new place). Past the end of a track that ends, the end-of-track setting applies.
    void seekTo(qint64 milliseconds) { core_->seekTo(milliseconds); }
    void seekBy(qint64 milliseconds) { core_->seekBy(milliseconds); }
    // Sets the volume as the slider does (stored, and applied to the emulated device); values
    // outside 0..Marlinet::MaxVolume are taken as the nearest end.
    void setVolume(int percent);

protected:
    // Hovering a menu entry without a status tip leaves the messages shown.
    bool event(QEvent* event) override;
    // Escape and Down in the filter box.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Keeps the window's size, place and column layout for the next start.
    void closeEvent(QCloseEvent* event) override;

private:
    void setUp();
    void connectCore();
    // The folder a file dialog opens in: the one stored under key (Marlinet::LastFolderKey,
    // ExportFolderKey), or the nearest that still exists above it; empty when none is stored.
    static QString dialogFolder(const QString& key);
    static void rememberDialogFolder(const QString& key, const QString& folder);
    void chooseFiles(const QString& title, bool clear);
    // Before the playlist is replaced (clear) by a dialog's choice.
    void replacing(bool clear);
    void chooseFolder(const QString& title, bool clear);
    void setPlayIcon(bool pause);
    // The edit, playback and view menus, shortcuts and tooltips, and the remembered layout.
    void setUpEditing();
    void setUpPlayModes(QMenu* playback);
    void setUpFilter();
    // Export, track information, Help and the table's context menu (PlayerExport.cpp).
    void setUpTrackActions();
    // The selected entries in playlist order, or else the current entry.
    QList<int> chosenEntries() const;
    void exportFinished(int written, bool cancelled, const QStringList& messages);
    void restoreLayout();
    // The File menu's playlist actions (PlayerPlaylists.cpp).
    void setUpPlaylistFiles();
    // Playback beyond the plain transport: seeks, play modes, what the window shows.
    void setUpPlaybackControls();
    void stateChangedInCore();
    void currentEntryChanged(int index);
    // Makes the entry the table's current row, selected (nothing when the filter hides it).
    void selectEntry(int index);
    void entryRefused(const QString& path, const QString& reason);
    // What conversion left out of the track just started, in the status bar.
    void showTrackNote(const QString& note);
    // The status bar's messages: what an action said (General), the note of the track playing
    // (Note: stays while it plays) and the last entry that could not play (Refusal). A general
    // message that does not add to the ones before replaces them all; a note or a refusal replaces
    // the one of its kind.
    enum class MessageKind { General, Note, Refusal };
    void postMessage(MessageKind kind, const QString& text, const QString& details, bool add, int timeoutMs);
    void clearMessages();
    void showMessages();
    void showPlaying();
    void showPosition(quint32 position, quint32 length);
    void updateVolumeControl();
    void showVolumeTip(int percent);
    int selectedEntry() const;

    Ui_Player* form;
    PlaybackCore* core_;
    PlaylistTableModel* model;
    // What the table shows of the playlist (the filter box's words).
    PlaylistFilterModel* filterModel;
    QLineEdit* filterEdit = nullptr;
    bool playlistReordering = false; // between the playlist's layout change and the filter's
    QAction* exportAction = nullptr;
    QAction* infoAction = nullptr;
    WavExport* wavExport = nullptr;
    QPointer<QProgressDialog> exportProgress;
    QStringList exportTitles;
    QString exportFolder;
    QUndoStack* undoStack;
    SettingsDialog* settingsDialog = nullptr;
    QTimer* frameTimer;
    PlaylistView* playlistView = nullptr;
    VoicesPanel* voicesPanel = nullptr;
    PlayingRowDelegate* rowDelegate;
    QSlider* volumeSlider;
    QString idleTitle;
    struct ShownMessage {
        MessageKind kind;
        QString text;
        QString details;
        QDeadlineTimer until;
    };
    QList<ShownMessage> shownMessages;
    QTimer* messageTimer;
    MessageLog* messageLog_;
};

#endif
