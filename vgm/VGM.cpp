#include "VGM.h"

#include <QFile>

#include <cstdint>

namespace VGM {

static void putLe32(QByteArray& out, int offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[offset + i] = static_cast<char>(value >> (8 * i));
}

QByteArray generateHeader(const QByteArray& commands, int totalSamples, int loopOffset, int trailingSize,
                          bool /*flag*/)
{
    // Sizes are taken in 32-bit arithmetic as the format stores them.
    const uint32_t n = static_cast<uint32_t>(commands.size());
    QByteArray h(HeaderSize, '\0');
    h[0] = 'V';
    h[1] = 'g';
    h[2] = 'm';
    h[3] = ' ';
    putLe32(h, 0x04, n + 124u + static_cast<uint32_t>(trailingSize));
    putLe32(h, 0x08, 0x150);
    putLe32(h, 0x0C, 3579545);
    putLe32(h, 0x10, 3579545);
    putLe32(h, 0x14, n + 108u);
    putLe32(h, 0x18, static_cast<uint32_t>(totalSamples));
    putLe32(h, 0x1C, loopOffset ? static_cast<uint32_t>(loopOffset) - 28u : 0u);
    h[0x28] = 3;
    h[0x2A] = 15;
    putLe32(h, 0x2C, 7680000);
    putLe32(h, 0x34, HeaderSize - 0x34);
    putLe32(h, 0x74, 1789773);
    return h;
}

QByteArray pcmToVgm(const QByteArray& pcm)
{
    const qsizetype k = (pcm.size() + 1) / 2;
    QByteArray commands;
    commands.reserve(10 + k);
    commands.append("\x52\x2B\x80", 3); // DAC on
    commands.append("\x97\xFE", 2);     // inline burst
    const uint32_t count = static_cast<uint32_t>(k);
    for (int i = 0; i < 4; ++i)
        commands.append(static_cast<char>(count >> (8 * i)));
    for (qsizetype i = 0; i < pcm.size(); i += 2)
        commands.append(pcm[i]);
    commands.append('\x66');
    return generateHeader(commands, static_cast<int>(2 * count), 0, 0, false) + commands;
}

QByteArray pcmFileToVgm(const QString& path)
{
    QFile file(path);
    QByteArray pcm;
    if (file.open(QIODevice::ReadOnly))
        pcm = file.readAll();
    return pcmToVgm(pcm);
}

} // namespace VGM
