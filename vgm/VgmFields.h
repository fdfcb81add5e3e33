// Where the VGM header keeps its 32-bit little-endian fields, and the readers of little-endian
// numbers every part of the program that looks into a VGM image shares. Plain C++.
#ifndef VGM_VGMFIELDS_H
#define VGM_VGMFIELDS_H

#include <cstddef>
#include <cstdint>

namespace VGM {

constexpr int EofField = 0x04; // relative to itself
constexpr int VersionField = 0x08;
constexpr int Ym2413ClockField = 0x10;
constexpr int Gd3Field = 0x14; // relative to itself
constexpr int TotalSamplesField = 0x18;
constexpr int LoopOffsetField = 0x1C; // relative to itself
constexpr int LoopSamplesField = 0x20;
constexpr int Ym2612ClockField = 0x2C;
constexpr int DataOffsetField = 0x34; // relative to itself, from version 1.50 on

inline uint16_t le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

inline uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void putLe32(uint8_t* to, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        to[i] = uint8_t(value >> (8 * i));
}

// The 32-bit number at `at` of a byte container (QByteArray, std::vector<uint8_t>, ...), or 0 where
// it does not lie wholly inside.
template <class Bytes> uint32_t le32At(const Bytes& bytes, int64_t at)
{
    if (at < 0 || uint64_t(at) + 4 > uint64_t(bytes.size()))
        return 0;
    return le32(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}

} // namespace VGM

#endif
