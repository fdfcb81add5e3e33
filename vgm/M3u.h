// Playlists in the M3U form (.m3u and .m3u8): one path a line, "#" lines are comments or the
// extended form's #EXTM3U header and #EXTINF:<seconds>,<display title> before an entry. Read and
// written as UTF-8; relative paths count from the playlist's own folder. Pure functions over bytes
// apart from readFile/writeFile; nothing here throws or asserts on what a file holds.
#ifndef VGM_M3U_H
#define VGM_M3U_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

namespace M3u {

struct Entry {
    QString path; // absolute once read; as given when written
    QString title; // the #EXTINF display title, empty when there was none
    int seconds = -1; // the #EXTINF length, -1 when unknown
};

struct ReadResult {
    QList<Entry> entries; // the files that exist, in playlist order
    int missing = 0; // lines naming a file that does not exist (or that we cannot reach: URLs)
    QString error; // empty when the playlist itself could be read
};

// Files larger than this are not playlists anyone wrote by hand or by a player.
constexpr qint64 MaxFileSize = 16 * 1024 * 1024;
// Linux paths are at most 4096 bytes; a longer line (in characters, after trimming) names no file.
constexpr int MaxLineLength = 4096;

// The absolute local path a file:// URL names (no host, or "localhost"); empty for any other URL.
QString localPath(const QUrl& url);

// True for the extensions read as playlists (m3u, m3u8, any case).
bool isPlaylistPath(const QString& path);

// The entries the text names, paths made absolute against baseDirectory; nothing is checked on
// disk. A UTF-8 byte order mark and CR LF or lone CR line ends are accepted; text that is not
// valid UTF-8 is read as Latin-1 (older players wrote the local 8-bit code page). Lines holding a
// NUL, over-long lines and URLs other than file:// are returned with an empty path (so the caller
// counts them as missing). "# @TAG value" and "# %TAG value" tag lines are plain comments here.
QList<Entry> parse(const QByteArray& text, const QString& baseDirectory);

// The extended M3U text of the entries: #EXTM3U, then #EXTINF and the path of each. A path inside
// baseDirectory is written relative to it, any other absolute; a path that a line cannot carry as
// it stands (line breaks, leading "#", blanks at either end) is written as a file:// URL.
QByteArray serialize(const QList<Entry>& entries, const QString& baseDirectory);

// parse() of a playlist file, keeping only entries whose file exists.
ReadResult readFile(const QString& playlistPath);
// Writes serialize() atomically (QSaveFile); false with a reason in error on failure.
bool writeFile(const QString& playlistPath, const QList<Entry>& entries, QString* error);

} // namespace M3u

#endif
