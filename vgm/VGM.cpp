/*
 * Allocates Qt byte arrays at their final size and has the image writers fill them in place.
 */
#include "VGM.h"

#include <QFile>

#include <cstdint>

namespace VGM {

// data() detaches a shared array, so writes reach no other copy; resizing it invalidates the
// pointer.
static uint8_t* bytesOf(QByteArray& a)
{
    return reinterpret_cast<uint8_t*>(a.data());
}

QByteArray generateHeader(
    const QByteArray& commands, int totalSamples, int loopOffset, int trailingSize, bool /*flag*/)
{
    QByteArray h(HeaderSize, Qt::Uninitialized);
    writeHeader(bytesOf(h), size_t(commands.size()), uint32_t(totalSamples), uint32_t(loopOffset),
        uint32_t(trailingSize));
    return h;
}

QByteArray pcmToVgm(const QByteArray& pcm)
{
    // Uninitialized and fixed in size: writePcmImage has to fill exactly this many bytes.
    QByteArray image(qsizetype(pcmImageSize(size_t(pcm.size()))), Qt::Uninitialized);
    writePcmImage(bytesOf(image), reinterpret_cast<const uint8_t*>(pcm.constData()), size_t(pcm.size()));
    return image;
}

QByteArray pcmFileToVgm(const QString& path)
{
    return pcmToVgm(fileBytes(path));
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // An empty file and an unreadable one give the same result.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace VGM
