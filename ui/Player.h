// The main window: the playlist and its table, the transport buttons, the position display that
// polls the current device every 33 ms while playing, the settings dialog, and the ways files reach
// the playlist (file and folder dialogs, drops of file URIs). All on the GUI thread.
#ifndef PLAYER_H
#define PLAYER_H

#include "PlaylistItem.h"

#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QModelIndex>
#include <QString>
#include <QStringList>

class Application;
class PlaylistTableModel;
class QTimer;
class SettingsDialog;
class Ui_Player;

class Player : public QMainWindow {
    Q_OBJECT

public:
    Player(QWidget* parent, Application* application);
    ~Player() override;

    // Starts entry index from its beginning on the current device. An index outside the playlist
    // does nothing.
    void play(int index);
    // The play button: pause, resume, or start the first entry (nothing when the playlist is empty).
    void playPause();
    void stop();
    void prev();
    void next();

    static PlaylistItem getVGMPlaylistItem(const QString& path);
    static PlaylistItem getPCMPlaylistItem(const QString& path);
    // The VGM image of a raw PCM file; an unreadable file converts as empty.
    static QByteArray pcmToVgm(const QString& path);

    // Empties the playlist first when clear is set (the current index, the playing state and the
    // device are left alone), then appends an entry for every path ending in .vgm, .vgz or .pcm
    // (any case). Paths are not checked further.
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
};

#endif
