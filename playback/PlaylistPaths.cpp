#include "PlaylistPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

namespace PlaylistPaths {

namespace {

    void expandInto(const QString& path, QStringList& out, QSet<QString>& expanded)
    {
        const QFileInfo info(path);
        if (!info.isDir()) {
            out.append(path);
            return;
        }
        const QString canonical = info.canonicalFilePath();
        if (canonical.isEmpty() || expanded.contains(canonical))
            return;
        expanded.insert(canonical);
        for (const QString& entry : folderEntries(path))
            expandInto(entry, out, expanded);
    }

} // namespace

QStringList folderEntries(const QString& directory)
{
    const QDir dir(directory);
    const QStringList names = dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    QStringList paths;
    paths.reserve(names.size());
    for (const QString& name : names)
        paths.append(dir.absoluteFilePath(name));
    return paths;
}

QStringList dropPaths(const QByteArray& uriList)
{
    // Lines end in CR LF; a bare LF from a lenient sender is taken as well.
    QStringList lines;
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
    QSet<QString> expanded;
    for (const QString& line : lines) {
        const QUrl url(line);
        if (!url.isValid() || !url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (!path.isEmpty())
            expandInto(path, paths, expanded);
    }
    return paths;
}

bool isVgmPath(const QString& path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    return extension == QLatin1String("vgm") || extension == QLatin1String("vgz");
}

bool isPcmPath(const QString& path)
{
    return QFileInfo(path).suffix().toLower() == QLatin1String("pcm");
}

} // namespace PlaylistPaths
