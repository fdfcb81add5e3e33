// SPDX-License-Identifier: GPL-3.0-or-later
#include "GD3.h"

#include <QDataStream>
#include <QFile>

#include <utility>

GD3::GD3(QString title, QString game, QString author)
    : title_(std::move(title)), game_(std::move(game)), author_(std::move(author))
{
}

QString GD3::pick(const QString& english, const QString& original, bool preferOriginal)
{
    const QString& first = preferOriginal ? original : english;
    return first.isEmpty() ? (preferOriginal ? english : original) : first;
}

bool GD3::isText(const QString& units)
{
    if (!QStringView(units).isValidUtf16())
        return false;
    for (const char32_t c : units.toUcs4()) {
        if (QChar::category(c) == QChar::Other_Control || QChar::isNonCharacter(c))
            return false;
    }
    return true;
}

// Reads 16-bit units up to and including a 0 unit. Past the end of the file every read yields 0,
// so a truncated tag ends its string there and every later string is empty.
static QString readString(QDataStream& in)
{
    QString text;
    for (;;) {
        quint16 unit = 0;
        in >> unit;
        if (in.status() != QDataStream::Ok)
            unit = 0;
        if (unit == 0)
            return text;
        text.append(QChar(unit));
    }
}

GD3 GD3::parseGd3(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return GD3(); // an unreadable file reads as an empty one
    return parseGd3(file);
}

GD3 GD3::parseGd3(QIODevice& file)
{
    QDataStream in(&file);
    in.setByteOrder(QDataStream::LittleEndian);

    in.skipRawData(20);
    quint32 offset = 0;
    in >> offset;
    if (in.status() != QDataStream::Ok || offset == 0)
        return GD3();
    // Seek rather than skip: the offset may point anywhere, far past the end.
    const qint64 first = qint64(0x14) + offset + 12;
    if (first >= file.size())
        return GD3();
    file.seek(first);
    in.resetStatus();

    GD3 tag;
    tag.title_ = readString(in);
    tag.originalTitle_ = readString(in);
    tag.game_ = readString(in);
    tag.originalGame_ = readString(in);
    tag.system_ = readString(in);
    tag.originalSystem_ = readString(in);
    tag.author_ = readString(in);
    tag.originalAuthor_ = readString(in);
    for (const QString* text : { &tag.title_, &tag.originalTitle_, &tag.game_, &tag.originalGame_,
             &tag.system_, &tag.originalSystem_, &tag.author_, &tag.originalAuthor_ }) {
        if (!isText(*text))
            return GD3(); // read as no tag: the entry is named after its file
    }
    // The date (a remote client shows it too), the creator and the notes: one that is not text is
    // left out by itself.
    tag.date_ = readString(in).trimmed();
    tag.creator_ = readString(in);
    tag.notes_ = readString(in);
    for (QString* text : { &tag.date_, &tag.creator_ })
        if (!isText(*text))
            text->clear();
    QString notes = tag.notes_;
    notes.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QString plain = notes;
    for (QChar& c : plain)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    tag.notes_ = isText(plain) ? notes : QString();
    return tag;
}
