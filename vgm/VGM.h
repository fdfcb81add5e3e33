// Writing VGM images into Qt byte arrays: the 128-byte header of the device's images and the
// conversion of raw 8-bit PCM files (44100 bytes per second, unsigned, centre 0x80) into a VGM
// image. The images themselves are made by VgmImage.h.
#ifndef VGM_VGM_H
#define VGM_VGM_H

#include "VgmImage.h"

#include <QByteArray>
#include <QString>

namespace VGM {

// writeHeader's header for the command data `commands` (only its size is used); negative
// values are stored as their 32-bit patterns (-1 total samples: FF FF FF FF). `flag` is unused.
QByteArray generateHeader(const QByteArray& commands, int totalSamples, int loopOffset, int trailingSize,
                          bool flag);

// The complete image for raw PCM bytes, as writePcmImage makes it.
QByteArray pcmToVgm(const QByteArray& pcm);

// pcmToVgm of a file's contents; a file that cannot be read converts as empty.
QByteArray pcmFileToVgm(const QString& path);

// A file's whole contents; none where it cannot be read.
QByteArray fileBytes(const QString& path);

} // namespace VGM

#endif
