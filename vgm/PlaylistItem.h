// One playlist entry: a value built once from a file and never changed.
#ifndef VGM_PLAYLISTITEM_H
#define VGM_PLAYLISTITEM_H

#include <QString>

class PlaylistItem {
public:
    PlaylistItem() = default;
    PlaylistItem(QString path, QString title, QString artist, QString album, int length);

    // The path exactly as the entry builder got it; playing the entry opens it again.
    const QString& path() const { return path_; }
    const QString& title() const { return title_; }
    const QString& artist() const { return artist_; }
    const QString& album() const { return album_; }
    // Whole seconds.
    int length() const { return length_; }

    // Entry of a VGM file: title, author (as artist) and game (as album) from its GD3 tag, length
    // from the header's total samples / 44100. An unreadable file gives empty texts and length 0.
    // A gzip-compressed file (.vgz) is read as what it inflates to.
    static PlaylistItem fromVgmFile(const QString& path);
    // Entry of a raw PCM file: its file name as title, its size / 44100 as length.
    static PlaylistItem fromPcmFile(const QString& path);

private:
    QString path_;
    QString title_;
    QString artist_;
    QString album_;
    int length_ = 0;
};

#endif
