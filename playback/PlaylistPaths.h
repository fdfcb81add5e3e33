// Where the paths added to the playlist come from: the entries of a folder, the music files below
// it, the paths of a "text/uri-list" drop, the extensions the playlist takes.
#ifndef PLAYLISTPATHS_H
#define PLAYLISTPATHS_H

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace PlaylistPaths {

// The absolute paths of a directory's files and subdirectories, without hidden entries, in the
// natural order of their names (numbers by value: 1, 2, 10).
QStringList folderEntries(const QString& directory);

// Every file below a directory that the playlist takes as music (isMusicPath), to any depth: each
// folder's entries in natural order, a subfolder's files in the subfolder's place. Hidden entries
// are skipped, and a folder reached again under another name (a symbolic link back up) is not
// entered twice, so cycles end. Unreadable folders give nothing.
QStringList musicFilesBelow(const QString& directory);

// The local paths a "text/uri-list" drop names, in its order: duplicate lines once, only file
// URIs, fully percent-decoded. Folders are left as they are.
QStringList droppedPaths(const QByteArray& uriList);

// droppedPaths with every directory replaced in place by its entries (folderEntries) to any depth.
// A directory already expanded (under any name, symbolic links resolved) is skipped.
QStringList dropPaths(const QByteArray& uriList);

// The extensions the playlist takes as music (vgm, vgz, pcm; any case).
bool isVgmPath(const QString& path);
bool isPcmPath(const QString& path);
bool isMusicPath(const QString& path);

} // namespace PlaylistPaths

#endif
