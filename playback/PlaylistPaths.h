// Where the paths added to the playlist come from: the entries of a folder, the paths of a
// "text/uri-list" drop, the files a playlist file lists.
#ifndef PLAYLISTPATHS_H
#define PLAYLISTPATHS_H

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace PlaylistPaths {

// The absolute paths of a directory's files and subdirectories, without hidden entries, in the
// order the directory listing gives them (the folder dialogs then sort them naturally).
QStringList folderEntries(const QString& directory);

// The paths that a "text/uri-list" drop names: duplicate lines once, only file URIs, fully
// percent-decoded, every directory replaced in place by its entries to any depth. A directory
// already expanded (under any name, symbolic links resolved) is skipped, so cycles end.
QStringList dropPaths(const QByteArray& uriList);

// True for the extensions the playlist takes as music (vgm, vgz, pcm; any case).
bool isVgmPath(const QString& path);
bool isPcmPath(const QString& path);

} // namespace PlaylistPaths

#endif
