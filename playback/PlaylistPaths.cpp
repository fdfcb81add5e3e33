/*
 * Turns folders and dropped URI lists into flat lists of paths. musicFilesBelow and dropPaths both
 * rely on expandInto, which calls itself for the names folderEntries returns; the first keeps
 * music files, the second keeps every file. Their set of expanded folders lives for one call, so a
 * later call starts afresh.
 */
#include "PlaylistPaths.h"

#include "PlaylistTableModel.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <functional>

namespace PlaylistPaths {

namespace {

    // Replaces a directory by its entries, to any depth; `keep` chooses the files that stay.
    void expandInto(const QString& path, QStringList& out, QSet<QString>& expanded,
        const std::function<bool(const QString&)>& keep)
    {
        // Whatever is not a directory, a path that does not exist included, is put to `keep` as a
        // file.
        const QFileInfo info(path);
        if (!info.isDir()) {
            if (keep(path))
                out.append(path);
            return;
        }
        const QString canonical = info.canonicalFilePath();
        if (canonical.isEmpty() || expanded.contains(canonical))
            return;
        // Must come before the descent: with a link a/up pointing to a, the inner visit finds a's
        // canonical path in the set and returns, where otherwise the recursion would not end.
        expanded.insert(canonical);
        for (const QString& entry : folderEntries(path))
            expandInto(entry, out, expanded, keep);
    }

} // namespace

QStringList folderEntries(const QString& directory)
{
    const QDir dir(directory);
    QStringList names = dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    // A folder of numbered tracks plays 1, 2, 10, whatever order the file system keeps.
    std::sort(names.begin(), names.end(), PlaylistTableModel::naturalLess);
    QStringList paths;
    paths.reserve(names.size());
    for (const QString& name : names)
        paths.append(dir.absoluteFilePath(name));
    return paths;
}

QStringList musicFilesBelow(const QString& directory)
{
    QStringList files;
    QSet<QString> expanded;
    expandInto(directory, files, expanded, isMusicPath);
    return files;
}

QStringList droppedPaths(const QByteArray& uriList)
{
    // Lines end in CR LF; a bare LF from a lenient sender is taken as well.
    QStringList lines;
    // A playlist row dragged with four selected columns writes its URI four times; comparing whole
    // lines brings that down to one path.
    QSet<QString> seen;
    for (QString line : QString::fromUtf8(uriList).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.isEmpty() && !seen.contains(line)) {
            seen.insert(line);
            lines.append(line);
        }
    }
    QStringList paths;
    for (const QString& line : lines) {
        const QUrl url(line);
        if (!url.isValid() || !url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

QStringList dropPaths(const QByteArray& uriList)
{
    QStringList paths;
    // Shared by all dropped paths: dropping a folder and then its subfolder lists the subfolder's
    // files once, in their place within the first.
    QSet<QString> expanded;
    for (const QString& path : droppedPaths(uriList))
        expandInto(path, paths, expanded, [](const QString&) { return true; });
    return paths;
}

bool isVgmPath(const QString& path)
{
    // Goes by the name alone, taking what follows the last dot: "Intro.VGM" gives "vgm".
    const QString extension = QFileInfo(path).suffix().toLower();
    return extension == QLatin1String("vgm") || extension == QLatin1String("vgz");
}

bool isPcmPath(const QString& path)
{
    return QFileInfo(path).suffix().toLower() == QLatin1String("pcm");
}

bool isMusicPath(const QString& path)
{
    return isVgmPath(path) || isPcmPath(path);
}

} // namespace PlaylistPaths
