// Writing VGM images: the 128-byte header of the device's images and the conversion of raw
// 8-bit PCM files (44100 bytes per second, unsigned, centre 0x80) into a VGM image.
#ifndef VGM_VGM_H
#define VGM_VGM_H

#include <QByteArray>
#include <QString>

namespace VGM {

constexpr int HeaderSize = 128;

// The header (version 1.50, SN76489 and YM2413 at 3579545 Hz, YM2612 at 7680000 Hz, AY-3-8910 at
// 1789773 Hz, data at 0x80) for the command data `commands` (only its size is used). The GD3
// offset points just past the command data even though no tag follows: the stream player takes
// it as the end of what it sends. A loopOffset of 0 means no loop. `flag` is unused.
QByteArray generateHeader(const QByteArray& commands, int totalSamples, int loopOffset, int trailingSize,
                          bool flag);

// The complete image for raw PCM bytes: the DAC switched on, every second sample in one inline
// burst (22050 Hz, each played for two 44100 Hz periods), the end command. 128 + 10 + ceil(n/2)
// bytes.
QByteArray pcmToVgm(const QByteArray& pcm);

// pcmToVgm of a file's contents; a file that cannot be read converts as empty.
QByteArray pcmFileToVgm(const QString& path);

} // namespace VGM

#endif
