#include "PlaylistItem.h"

#include "ConvertedVgm.h"
#include "GD3.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>

#include <utility>

PlaylistItem::PlaylistItem(QString path, QString title, QString artist, QString album, int length)
    : path_(std::move(path)), title_(std::move(title)), artist_(std::move(artist)), album_(std::move(album)),
      length_(length)
{
}

PlaylistItem PlaylistItem::fromVgmFile(const QString& path)
{
    QFile probe(path);
    if (probe.open(QIODevice::ReadOnly) && probe.peek(2) == QByteArray("\x1F\x8B", 2)) {
        // gzip-compressed: the header and the tag of what it inflates to, which conversion keeps.
        probe.close();
        QByteArray vgm = unpackedVgmFile(path);
        QBuffer buffer(&vgm);
        buffer.open(QIODevice::ReadOnly);
        const GD3 tag = GD3::parseGd3(buffer);
        quint32 samples = 0;
        if (vgm.size() >= 0x1C)
            samples = quint32(uchar(vgm[0x18])) | quint32(uchar(vgm[0x19])) << 8 | quint32(uchar(vgm[0x1A])) << 16
                | quint32(uchar(vgm[0x1B])) << 24;
        return PlaylistItem(path, tag.title(), tag.author(), tag.game(), static_cast<int>(samples / 44100u));
    }
    const GD3 tag = GD3::parseGd3(path);
    QFile file(path);
    quint32 samples = 0; // an unreadable file reads as an empty one
    if (file.open(QIODevice::ReadOnly)) {
        QDataStream in(&file);
        in.setByteOrder(QDataStream::LittleEndian);
        in.skipRawData(24);
        in >> samples;
        if (in.status() != QDataStream::Ok)
            samples = 0;
    }
    return PlaylistItem(path, tag.title(), tag.author(), tag.game(), static_cast<int>(samples / 44100u));
}

PlaylistItem PlaylistItem::fromPcmFile(const QString& path)
{
    const QFileInfo info(path);
    return PlaylistItem(path, info.fileName(), QString(), QString(), static_cast<int>(info.size() / 44100));
}
