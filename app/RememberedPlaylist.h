// The playlist a listener keeps between runs: the playback core's entries, their order and the current
// entry, in a JSON file in the user's data folder. The entries' texts (in both languages of their
// tags), lengths, systems and chips are stored with their paths, so a start-up shows a long
// playlist without opening a single music file, in the language chosen now. The file
// is rewritten atomically (QSaveFile) shortly after every change and once more when this object
// goes. A missing file is an empty playlist; a damaged one too, with a message, and it is kept
// aside (".damaged") rather than overwritten. Restoring never starts playback. GUI thread only.
#ifndef REMEMBEREDPLAYLIST_H
#define REMEMBEREDPLAYLIST_H

#include "PlaylistItem.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class PlaybackCore;
class Player;
class QTimer;

class RememberedPlaylist : public QObject {
    Q_OBJECT

public:
    struct Contents {
        QList<PlaylistItem> entries;
        int current = -1;
    };

    // The core must outlive this object (no Qt parent: the last write reads the core).
    RememberedPlaylist(PlaybackCore* core, const QString& filePath = defaultFilePath());
    // The same for the window's core.
    RememberedPlaylist(Player* window, const QString& filePath = defaultFilePath());
    // Writes what is still pending.
    ~RememberedPlaylist() override;

    static QString defaultFilePath();
    const QString& filePath() const { return filePath_; }

    // Fills the core's playlist from the file and starts following its changes. Returns false when
    // the file existed but could not be used (the playlist then starts empty, with a message).
    bool restore();
    // Writes the playlist now; false (with a message) when it cannot be written.
    bool save();

    static QByteArray encode(const Contents& contents);
    // False with a reason when the bytes are not a playlist of ours. Entries without a path are
    // left out; texts of the wrong type read as empty, lengths as 0, the current entry as -1.
    // Entries without a known language (written before the languages were kept) keep their texts
    // in either language.
    static bool decode(const QByteArray& bytes, Contents* contents, QString* error);

    // A file larger than this is not one we wrote (10,000 entries take about 4 MB).
    static constexpr qint64 MaxFileSize = 256 * 1024 * 1024;
    // Changes that come together (a folder added entry by entry) are written once.
    static constexpr int SaveDelayMs = 200;

private:
    void scheduleSave();
    void entriesChanged();
    static QByteArray encodeEntries(const QList<PlaylistItem>& entries);
    static QByteArray assemble(int current, const QByteArray& entries);

    PlaybackCore* core_;
    QString filePath_;
    QTimer* saveTimer_;
    QByteArray lastWritten_;
    // The entries as written last: a new current entry (every track change) writes the file
    // again without encoding 10,000 entries again.
    QByteArray entriesJson_;
    bool entriesDirty_ = true;
};

#endif
