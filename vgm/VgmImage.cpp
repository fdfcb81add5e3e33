/*
 * Builds VGM images in memory: a version 1.50 header and, for raw PCM, a short command stream that
 * plays the bytes as one burst. The buffer given to writePcmImage() must hold pcmImageSize() bytes
 * for the same length; pcmImage() takes care of both.
 */
#include "VgmImage.h"

#include "VgmFields.h"

#include <cstring>

namespace VGM {

namespace {

    // Offsets of the bursts' parts in the command data.
    constexpr size_t BurstCountAt = 5;
    constexpr size_t BurstDataAt = 9;
    constexpr size_t PcmCommandBytes = 10; // DAC on, burst command and count, end command

} // namespace

void writeHeader(
    uint8_t* to, size_t commandBytes, uint32_t totalSamples, uint32_t loopOffset, uint32_t trailingBytes)
{
    const auto n = static_cast<uint32_t>(commandBytes);
    std::memset(to, 0, HeaderSize);
    std::memcpy(to, "Vgm ", 4);
    // Offsets count from their own fields: the commands end at 128 + n, hence 124 (128 - 4) here
    // and 108 (128 - 0x14) below.
    putLe32(to + 0x04, n + 124u + trailingBytes);
    putLe32(to + 0x08, 0x150);
    putLe32(to + 0x0C, 3579545);
    putLe32(to + 0x10, 3579545);
    putLe32(to + 0x14, n + 108u);
    putLe32(to + 0x18, totalSamples);
    // loopOffset counts from the image's start; 0 means no loop.
    putLe32(to + 0x1C, loopOffset ? loopOffset - 28u : 0u);
    to[0x28] = 3;
    to[0x2A] = 15;
    putLe32(to + 0x2C, 7680000);
    putLe32(to + 0x34, HeaderSize - 0x34);
    putLe32(to + 0x74, 1789773);
}

size_t pcmImageSize(size_t pcmBytes)
{
    return HeaderSize + PcmCommandBytes + (pcmBytes + 1) / 2;
}

void writePcmImage(uint8_t* to, const uint8_t* pcm, size_t pcmBytes)
{
    // Every second byte is kept, rounding up: 5 bytes keep those at 0, 2 and 4, and the header's
    // length becomes 6 samples.
    const size_t kept = (pcmBytes + 1) / 2;
    const auto count = static_cast<uint32_t>(kept);
    writeHeader(to, PcmCommandBytes + kept, 2 * count, 0, 0);
    uint8_t* commands = to + HeaderSize;
    std::memcpy(commands, "\x52\x2B\x80", 3); // DAC on
    std::memcpy(commands + 3, "\x97\xFE", 2); // inline burst
    putLe32(commands + BurstCountAt, count);
    uint8_t* samples = commands + BurstDataAt;
    for (size_t i = 0; i < kept; ++i)
        samples[i] = pcm[2 * i];
    samples[kept] = 0x66;
}

std::vector<uint8_t> pcmImage(const uint8_t* pcm, size_t pcmBytes)
{
    std::vector<uint8_t> image(pcmImageSize(pcmBytes));
    writePcmImage(image.data(), pcm, pcmBytes);
    return image;
}

} // namespace VGM
