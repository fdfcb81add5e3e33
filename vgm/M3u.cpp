/*
 * Turns playlist bytes into entries and entries back into playlist bytes, with disk access kept to
 * the outer read and write functions. Reading goes through decoding, line splitting and path
 * resolution; a line that cannot name a local file becomes an entry with an empty path, which the
 * file reader then counts as missing along with paths that are not regular files. Writing shortens
 * paths below the playlist's folder and escapes those a plain line would alter. Both directions
 * resolve against the playlist's own absolute folder, so relative lines written by one are found
 * again by the other. No state is kept between calls.
 */
#include "M3u.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUrl>

#include <climits>

namespace M3u {

namespace {

    const QByteArray Utf8Bom("\xEF\xBB\xBF");
    const QLatin1String ExtM3u("#EXTM3U");
    const QLatin1String ExtInf("#EXTINF:");

    QString decode(const QByteArray& bytes)
    {
        // The decoder object is kept so that it can be asked for errors, which it knows of only
        // after the conversion on the next line has run.
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8(bytes);
        if (!utf8.hasError())
            return text;
        // Latin-1 maps each byte to one character, so this fallback cannot fail, though names in
        // another 8-bit encoding come out with different letters.
        return QString::fromLatin1(bytes);
    }

    // "#EXTINF:<seconds>[ attributes],<title>": seconds may carry a fraction or be -1.
    void parseExtInf(QStringView rest, Entry& info)
    {
        // The first comma splits the line, so later commas stay in the title. Without a comma the
        // whole rest is the duration and the title is empty.
        const qsizetype comma = rest.indexOf(QLatin1Char(','));
        const QStringView duration = (comma < 0 ? rest : rest.left(comma)).trimmed();
        info.title = comma < 0 ? QString() : rest.mid(comma + 1).trimmed().toString();
        qsizetype end = 0;
        if (end < duration.size() && duration[end] == QLatin1Char('-'))
            ++end;
        // Stops at the first character that is not an ASCII digit: "123.5 x=1" gives 123, dropping
        // fraction and attributes. The limit of 128 is there because isDigit() also accepts digits
        // of other scripts.
        while (end < duration.size() && duration[end].isDigit() && duration[end].unicode() < 128)
            ++end;
        bool ok = false;
        const qlonglong seconds = duration.left(end).toLongLong(&ok);
        // No digits, a negative number or one beyond int all become -1, the value for an unknown
        // length.
        info.seconds = ok && seconds >= 0 && seconds <= INT_MAX ? static_cast<int>(seconds) : -1;
    }

    bool hasScheme(const QString& line)
    {
        // Requires "://", so a name that merely holds a colon, such as "a:b.vgm", is still taken
        // as a path.
        static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
        return scheme.match(line).hasMatch();
    }

    QString entryPath(const QString& line, const QString& baseDirectory)
    {
        // An empty result is the signal for "names no file"; the entry is still added, so that it
        // can be counted.
        if (line.size() > MaxLineLength || line.contains(QChar(0)))
            return QString();
        if (hasScheme(line))
            return localPath(QUrl(line));
        if (line.startsWith(QLatin1Char('/')))
            return QDir::cleanPath(line);
        return QDir::cleanPath(baseDirectory + QLatin1Char('/') + line);
    }

    // A line as read back is trimmed and a leading "#" makes it a comment: such paths and those with
    // line breaks travel as URLs, whose percent escapes keep every byte.
    bool needsUrl(const QString& path)
    {
        // The emptiness test has to come first, since front() and back() need at least one
        // character.
        return path.isEmpty() || path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r'))
            || path.front().isSpace() || path.back().isSpace();
    }

    QString oneLine(QString text)
    {
        // A line break inside a title would end the #EXTINF line early and make the remainder read
        // back as a path.
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return text.trimmed();
    }

} // namespace

QString localPath(const QUrl& url)
{
    // A file on another host is not one of ours, whatever the same path names here; Qt would make
    // "//host/path" of it.
    if (!url.isValid() || !url.isLocalFile()
        || !(
            url.host().isEmpty() || url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0))
        return QString();
    QUrl here = url;
    here.setHost(QString());
    const QString path = here.toLocalFile();
    return path.startsWith(QLatin1Char('/')) ? QDir::cleanPath(path) : QString();
}

bool isPlaylistPath(const QString& path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    return extension == QLatin1String("m3u") || extension == QLatin1String("m3u8");
}

QList<Entry> parse(const QByteArray& text, const QString& baseDirectory)
{
    // The byte order mark is cut off before decoding; left in, it could stand before the first
    // line's "#" and turn the header into a path.
    const QString content = decode(text.startsWith(Utf8Bom) ? text.mid(Utf8Bom.size()) : text);
    QList<Entry> entries;
    Entry pending;
    qsizetype start = 0;
    // Runs once more when start equals the size, which yields an empty line that is skipped. The
    // last line therefore needs no line end, and start then passes the size and ends the loop.
    while (start <= content.size()) {
        qsizetype end = start;
        while (end < content.size() && content[end] != QLatin1Char('\n') && content[end] != QLatin1Char('\r'))
            ++end;
        const QString line = content.mid(start, end - start).trimmed();
        start = end + 1;
        // CR LF counts as one line end: start already stands after the CR and here moves past the
        // LF.
        if (end < content.size() && content[end] == QLatin1Char('\r') && start < content.size()
            && content[start] == QLatin1Char('\n'))
            ++start;

        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('#'))) {
            // The title and length wait in pending until the next path line, across blank lines
            // and other comments; a second #EXTINF before that path replaces them.
            if (line.startsWith(ExtInf, Qt::CaseInsensitive))
                parseExtInf(QStringView(line).mid(ExtInf.size()), pending);
            continue; // #EXTM3U, other directives and comments ("# @TAG ...", "# %TAG ...")
        }
        pending.path = entryPath(line, baseDirectory);
        entries.append(pending);
        // Reset so that a path without its own #EXTINF does not inherit the previous entry's title
        // and length.
        pending = Entry();
    }
    return entries;
}

QByteArray serialize(const QList<Entry>& entries, const QString& baseDirectory)
{
    const QString base = QDir::cleanPath(baseDirectory);
    // The closing slash makes the prefix match whole folder names: "/music/" does not match
    // "/music2/a.vgm". The root folder already ends in one.
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    QByteArray out;
    out.append(ExtM3u.data(), ExtM3u.size()).append('\n');
    for (const Entry& entry : entries) {
        out.append(ExtInf.data(), ExtInf.size());
        out.append(QByteArray::number(entry.seconds < 0 ? -1 : entry.seconds)).append(',');
        out.append(oneLine(entry.title).toUtf8()).append('\n');

        const bool absolute = entry.path.startsWith(QLatin1Char('/'));
        QString line = absolute ? QDir::cleanPath(entry.path) : entry.path;
        // For an empty base the prefix is "/", and cutting it would turn an absolute path into a
        // relative one. The size test keeps the rest from being empty.
        if (absolute && !base.isEmpty() && line.startsWith(prefix) && line.size() > prefix.size())
            line = line.mid(prefix.size());
        if (needsUrl(line)) {
            const QString full = line.startsWith(QLatin1Char('/')) ? line : prefix + line;
            out.append(QUrl::fromLocalFile(full).toEncoded());
        } else {
            // "#1.vgm" would read back as a comment; "./#1.vgm" does not, and cleanPath() removes
            // the "./" when the line is parsed.
            if (line.startsWith(QLatin1Char('#')))
                line.prepend(QLatin1String("./"));
            out.append(line.toUtf8());
        }
        out.append('\n');
    }
    return out;
}

ReadResult readFile(const QString& playlistPath)
{
    ReadResult result;
    // A FIFO or a device under a playlist's name would block the window or never end.
    if (QFileInfo::exists(playlistPath) && !QFileInfo(playlistPath).isFile()) {
        result.error = QStringLiteral("not a regular file");
        return result;
    }
    QFile file(playlistPath);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    if (file.size() > MaxFileSize) {
        result.error = QStringLiteral("larger than %1 MiB").arg(MaxFileSize / (1024 * 1024));
        return result;
    }
    // Asks for one byte more than allowed, so a file that grew after the size test, or whose
    // reported size was too small, is still noticed without reading all of it.
    const QByteArray text = file.read(MaxFileSize + 1);
    if (text.size() > MaxFileSize) {
        result.error = QStringLiteral("larger than %1 MiB").arg(MaxFileSize / (1024 * 1024));
        return result;
    }
    // Works on references into parse()'s temporary list, which lives until the loop ends, so a
    // path corrected below is the one appended.
    for (Entry& entry : parse(text, QFileInfo(playlistPath).absolutePath())) {
        if (!entry.path.isEmpty() && !QFileInfo(entry.path).isFile()
            && entry.path.contains(QLatin1Char('\\'))) {
            // Packs made on Windows separate folders with backslashes.
            QString slashed = entry.path;
            // Tried only after the path as written was not a file, because a backslash is a legal
            // character in a Linux file name.
            slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
            if (QFileInfo(slashed).isFile())
                entry.path = QDir::cleanPath(slashed);
        }
        if (entry.path.isEmpty() || !QFileInfo(entry.path).isFile())
            ++result.missing;
        else
            result.entries.append(entry);
    }
    return result;
}

bool writeFile(const QString& playlistPath, const QList<Entry>& entries, QString* error)
{
    QSaveFile file(playlistPath);
    const QByteArray text = serialize(entries, QFileInfo(playlistPath).absolutePath());
    // The order matters: commit() puts the new text in place of the old file, and is reached only
    // after a complete write. Any earlier failure leaves an existing playlist as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace M3u
