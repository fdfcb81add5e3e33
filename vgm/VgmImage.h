// Writing VGM images in plain C++: the 128-byte header of the device's images and the image made
// of raw 8-bit PCM bytes (44100 a second, unsigned, centre 0x80). VGM.h wraps these for Qt byte
// arrays; the renderer uses them as they are.
#ifndef VGM_VGMIMAGE_H
#define VGM_VGMIMAGE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VGM {

constexpr int HeaderSize = 128;

// Writes the header (version 1.50, SN76489 and YM2413 at 3579545 Hz, YM2612 at 7680000 Hz,
// AY-3-8910 at 1789773 Hz, data at 0x80) for `commandBytes` of command data into the HeaderSize
// bytes at `to`. Sizes are stored modulo 2^32, as the format's 32-bit fields hold them. The GD3
// offset points just past the command data even though no tag follows: the stream player takes
// it as the end of what it sends. A loopOffset of 0 means no loop.
void writeHeader(
    uint8_t* to, size_t commandBytes, uint32_t totalSamples, uint32_t loopOffset, uint32_t trailingBytes);

// The image of raw PCM bytes: the DAC switched on, every second sample in one inline burst
// (22050 Hz, each played for two 44100 Hz periods), the end command.
size_t pcmImageSize(size_t pcmBytes); // 128 + 10 + ceil(n/2)
// Writes the pcmImageSize(pcmBytes) bytes of the image at `to`.
void writePcmImage(uint8_t* to, const uint8_t* pcm, size_t pcmBytes);
std::vector<uint8_t> pcmImage(const uint8_t* pcm, size_t pcmBytes);

} // namespace VGM

#endif
