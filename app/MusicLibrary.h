// The music folder and the stored playlists as MPD clients see them. Every path a client names is
// taken relative to the music folder and must stay inside it: absolute paths, URLs, "." and ".."
// components and empty components are refused before the disk is asked, and what the path leads
// to is resolved (symbolic links followed) and checked to lie inside the folder as resolved. A
// listing shows only music files (.vgm, .vgz, .pcm), playlists (.m3u, .m3u8) and folders, never
// hidden entries, names that a protocol line cannot carry, or links that lead out of the folder,
// and it enters each folder once (links that loop are passed over).
//
// Tags come from the files (GD3: title, author as artist, game as album, the system as genre, the
// release date) in the language the settings choose, with the length as the queue would show it;
// they are kept per file and read again when the file changes. Stored playlists are M3U files
// named by plain names (no folders) in the playlists folder. GUI (main) thread only.
#ifndef MUSICLIBRARY_H
#define MUSICLIBRARY_H

#include "MpdProtocol.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>

class MusicLibrary {
public:
    MusicLibrary(const QString& musicFolder, const QString& playlistsFolder);

    const QString& musicFolder() const { return root_; }
    const QString& playlistsFolder() const { return playlists_; }

    // The absolute path a client's URI names ("" or "/": the folder itself), and whether it is a
    // folder. Refused with ACK 4 when it leads outside the folder, ACK 50 when nothing is there.
    Mpd::Result resolve(const QString& uri, QString* path, bool* isFolder) const;
    // The music files of a folder and all below it, folder by folder in natural name order.
    QStringList musicFilesBelow(const QString& folder) const;
    // Lists `uri` (a folder's entries, or all below it; a file as itself).
    Mpd::Result list(const QString& uri, bool recursive, bool withTags,
        const std::function<void(const Mpd::Entry&)>& each);

    // How a client names a file: relative to the music folder, or its absolute path outside it.
    QString clientPath(const QString& path) const;
    // The file's song: its client path, time stamp, and with withTags its tags and length.
    Mpd::Song song(const QString& path, bool withTags);
    // Forgets the tags read (the files are read again when next asked for).
    void forget() { tags_.clear(); }

    // Songs, artists, albums and total length of the folder.
    Mpd::Stats stats();

    // Stored playlists: their names, the path of one (ACK 2 for a name that is no plain name),
    // and for reading, ACK 50 when there is none.
    QList<Mpd::StoredPlaylist> storedPlaylists() const;
    Mpd::Result playlistPath(const QString& name, bool mustExist, QString* path) const;

    // The music folder's files read at most, so a folder of a million files cannot exhaust memory.
    static constexpr int MaxCachedTags = 200000;

private:
    struct Tags {
        qint64 modifiedMs = 0;
        qint64 size = -1;
        bool original = false;
        Mpd::Song song; // the tags
        bool timed = false;
        quint32 totalSamples = 0;
        quint32 loopSamples = 0;
    };
    bool inside(const QString& canonical) const;
    // The entries of one folder that a listing shows, in the order shown.
    QList<Mpd::Entry> entriesOf(const QString& folder, const QString& relative, bool withTags);
    void listInto(const QString& folder, const QString& relative, bool recursive, bool withTags,
        const std::function<void(const Mpd::Entry&)>& each, QSet<QString>& entered);

    QString root_;
    QString canonicalRoot_;
    QString playlists_;
    QHash<QString, Tags> tags_;
};

#endif
