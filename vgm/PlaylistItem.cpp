#include "PlaylistItem.h"

#include "GD3.h"
#include "VgmHeaderInfo.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <utility>

PlaylistItem::PlaylistItem(QString path, QString title, QString artist, QString album, int length)
    : path_(std::move(path)), title_(std::move(title)), artist_(std::move(artist)), album_(std::move(album)),
      length_(length)
{
}

PlaylistItem::PlaylistItem(QString path, QString title, QString artist, QString album, int length,
    QString system, QStringList chips)
    : PlaylistItem(std::move(path), std::move(title), std::move(artist), std::move(album), length)
{
    system_ = std::move(system);
    chips_ = std::move(chips);
}

PlaylistItem PlaylistItem::fromVgmFile(const QString& path, bool originalTitles)
{
    const QFileInfo info(path);
    QByteArray header;
    QFile file(path);
    if (info.isFile() && file.open(QIODevice::ReadOnly))
        header = file.read(VgmHeaderInfo::HeaderBytes);
    // Only a plain VGM header is read: the bytes of a compressed file would give a random length
    // and a tag of noise.
    const bool plain = VgmHeaderInfo::kindOf(header) == VgmHeaderInfo::Kind::Vgm;
    const GD3 tag = plain ? GD3::parseGd3(path) : GD3();
    // Total samples at 0x18; a short or unreadable header counts as 0.
    quint32 samples = 0;
    if (plain && header.size() >= 0x1C)
        qFromLittleEndian<quint32>(header.constData() + 0x18, 1, &samples);

    QString title = GD3::pick(tag.title(), tag.originalTitle(), originalTitles);
    if (title.isEmpty() && file.isOpen())
        title = info.completeBaseName();
    return PlaylistItem(path, title, GD3::pick(tag.author(), tag.originalAuthor(), originalTitles),
        GD3::pick(tag.game(), tag.originalGame(), originalTitles), static_cast<int>(samples / 44100u),
        GD3::pick(tag.system(), tag.originalSystem(), originalTitles), VgmHeaderInfo::chips(header));
}

PlaylistItem PlaylistItem::fromVgmFile(const QString& path)
{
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

bool PlaylistItem::mayBeVgm(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return true;
    return VgmHeaderInfo::kindOf(file.read(4)) != VgmHeaderInfo::Kind::Other;
}
