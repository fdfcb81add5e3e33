// Small fixtures on disk for the window's tests: VGM files with a tag and a length, raw PCM files.
#ifndef UI_TEST_FILES_H
#define UI_TEST_FILES_H

#include "VgmBuilder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace uitest {

// A VGM file of `seconds` seconds with the GD3 title `title`; returns its path.
inline QString writeVgm(const QString& path, const QString& title, int seconds = 1)
{
    vgmtest::VgmBuilder builder;
    builder.sn76489(3579545).wait(static_cast<uint32_t>(seconds) * 44100u).end();
    vgmtest::Gd3Tag tag;
    tag.titleEn = title.toStdU16String();
    builder.gd3(tag);
    QDir().mkpath(QFileInfo(path).absolutePath());
    builder.save(QFile::encodeName(path).toStdString());
    return path;
}

// A second of SN76489 and YM2612 (both chips named in the header) with the GD3 tag `tag`.
inline QString writeTaggedVgm(const QString& path, const vgmtest::Gd3Tag& tag)
{
    vgmtest::VgmBuilder builder;
    builder.sn76489(3579545).ym2612(7670453).wait(44100).end();
    builder.gd3(tag);
    QDir().mkpath(QFileInfo(path).absolutePath());
    builder.save(QFile::encodeName(path).toStdString());
    return path;
}

inline QString writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace uitest

#endif
