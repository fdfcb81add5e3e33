/*
 * Turns a chain of calls into a VGM image in memory. Command calls append bytes to commands_ at
 * once and add their waits to ticks_, while header calls only note values for later. build() then
 * lays out the header, the commands and the optional GD3 tag, works out the offsets and totals
 * that depend on them, and applies the raw overrides last. The free functions compress images,
 * make samples and read or write bytes.
 */
#include "VgmBuilder.h"

#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace vgmtest {

// Low byte first: 0x150 over four bytes gives 50 01 00 00. There is no bounds check, so offset +
// width must lie within out.
static void putLe(Bytes& out, size_t offset, uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
        out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

VgmBuilder::VgmBuilder() = default;

VgmBuilder& VgmBuilder::version(uint32_t v) { version_ = v; return *this; }
// Each clock is kept with the header offset of its field; a second call for the same chip adds a
// second entry, and build() lets the later one win.
VgmBuilder& VgmBuilder::sn76489(uint32_t clock) { clocks_.push_back({0x0C, clock}); return *this; }
VgmBuilder& VgmBuilder::ym2413(uint32_t clock) { clocks_.push_back({0x10, clock}); return *this; }
VgmBuilder& VgmBuilder::ym2612(uint32_t clock) { clocks_.push_back({0x2C, clock}); return *this; }
VgmBuilder& VgmBuilder::ay8910(uint32_t clock) { clocks_.push_back({0x74, clock}); return *this; }
VgmBuilder& VgmBuilder::snFeedback(uint16_t fb) { snFeedback_ = fb; return *this; }
VgmBuilder& VgmBuilder::snShiftWidth(uint8_t width) { snShiftWidth_ = width; return *this; }
VgmBuilder& VgmBuilder::totalSamples(uint32_t n) { totalSamples_ = n; return *this; }
VgmBuilder& VgmBuilder::loopSamples(uint32_t n) { loopSamples_ = n; return *this; }
VgmBuilder& VgmBuilder::dataStart(uint32_t offset) { dataStart_ = offset; return *this; }

VgmBuilder& VgmBuilder::set32(uint32_t offset, uint32_t value)
{
    // Split low byte first here, so build() can copy the bytes without knowing the width.
    // Overrides apply in call order, and the later wins where two overlap.
    overrides_.push_back({offset, {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                                   uint8_t(value >> 24)}});
    return *this;
}

VgmBuilder& VgmBuilder::set16(uint32_t offset, uint16_t value)
{
    overrides_.push_back({offset, {uint8_t(value), uint8_t(value >> 8)}});
    return *this;
}

VgmBuilder& VgmBuilder::set8(uint32_t offset, uint8_t value)
{
    overrides_.push_back({offset, {value}});
    return *this;
}

void VgmBuilder::put32(uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        put(static_cast<uint8_t>(v >> (8 * i)));
}

VgmBuilder& VgmBuilder::psg(uint8_t data) { put(0x50); put(data); return *this; }
VgmBuilder& VgmBuilder::ggStereo(uint8_t data) { put(0x4F); put(data); return *this; }
VgmBuilder& VgmBuilder::opll(uint8_t reg, uint8_t data) { put(0x51); put(reg); put(data); return *this; }

VgmBuilder& VgmBuilder::opn2(int port, uint8_t reg, uint8_t data)
{
    put(port ? 0x53 : 0x52);
    put(reg);
    put(data);
    return *this;
}

VgmBuilder& VgmBuilder::ay(uint8_t reg, uint8_t data) { put(0xA0); put(reg); put(data); return *this; }

// Takes the first encoding that fits what is left: 70000 becomes 0x61 with 65535, then 0x61 with
// 4465. The short forms also apply to a remainder, so 65551 ends in the single byte 0x7F. Zero
// ticks write nothing.
VgmBuilder& VgmBuilder::wait(uint32_t ticks)
{
    ticks_ += ticks;
    while (ticks > 0) {
        if (ticks <= 16) {
            put(static_cast<uint8_t>(0x70 + ticks - 1));
            ticks = 0;
        } else if (ticks == 735) {
            put(0x62);
            ticks = 0;
        } else if (ticks == 882) {
            put(0x63);
            ticks = 0;
        } else {
            uint32_t chunk = ticks > 0xFFFF ? 0xFFFF : ticks;
            put(0x61);
            put(static_cast<uint8_t>(chunk));
            put(static_cast<uint8_t>(chunk >> 8));
            ticks -= chunk;
        }
    }
    return *this;
}

VgmBuilder& VgmBuilder::wait61(uint16_t ticks)
{
    ticks_ += ticks;
    put(0x61);
    put(static_cast<uint8_t>(ticks));
    put(static_cast<uint8_t>(ticks >> 8));
    return *this;
}

VgmBuilder& VgmBuilder::dac(uint8_t n)
{
    // Only the low four bits reach the opcode, so the count uses the same mask: 18 waits 2 ticks.
    ticks_ += n & 15;
    put(static_cast<uint8_t>(0x80 | (n & 15)));
    return *this;
}

VgmBuilder& VgmBuilder::dataBlock(const Bytes& data, uint8_t type)
{
    put(0x67);
    put(0x66);
    put(type);
    put32(static_cast<uint32_t>(data.size()));
    commands_.insert(commands_.end(), data.begin(), data.end());
    return *this;
}

VgmBuilder& VgmBuilder::pcmLength(int channel, uint16_t length)
{
    put(static_cast<uint8_t>(0xD0 | (channel & 15)));
    put(static_cast<uint8_t>(length));
    put(static_cast<uint8_t>(length >> 8));
    return *this;
}

VgmBuilder& VgmBuilder::pcmOffset(int channel, uint32_t offset)
{
    put(static_cast<uint8_t>(0xE0 | (channel & 15)));
    put32(offset);
    return *this;
}

VgmBuilder& VgmBuilder::pcmShift(int channel, uint8_t shift)
{
    put(static_cast<uint8_t>(0xF0 | (channel & 15)));
    put(shift);
    return *this;
}

VgmBuilder& VgmBuilder::pcmBurst(uint32_t count)
{
    ticks_ += count;
    put(0x96);
    put32(count);
    return *this;
}

VgmBuilder& VgmBuilder::inlineBurst(const Bytes& samples)
{
    ticks_ += 2 * static_cast<uint32_t>(samples.size());
    put(0x97);
    put(0xFE);
    put32(static_cast<uint32_t>(samples.size()));
    commands_.insert(commands_.end(), samples.begin(), samples.end());
    return *this;
}

VgmBuilder& VgmBuilder::streamSetup(uint8_t id, uint8_t chip, uint8_t port, uint8_t reg)
{
    return raw({0x90, id, chip, port, reg});
}

VgmBuilder& VgmBuilder::streamData(uint8_t id, uint8_t bank, uint8_t step, uint8_t base)
{
    return raw({0x91, id, bank, step, base});
}

VgmBuilder& VgmBuilder::streamFreq(uint8_t id, uint32_t hz)
{
    put(0x92);
    put(id);
    put32(hz);
    return *this;
}

VgmBuilder& VgmBuilder::streamStart(uint8_t id, uint32_t offset, uint8_t mode, uint32_t length)
{
    put(0x93);
    put(id);
    put32(offset);
    put(mode);
    put32(length);
    return *this;
}

VgmBuilder& VgmBuilder::streamStop(uint8_t id) { return raw({0x94, id}); }

VgmBuilder& VgmBuilder::streamFastStart(uint8_t id, uint16_t block, uint8_t flags)
{
    return raw({0x95, id, uint8_t(block), uint8_t(block >> 8), flags});
}

// Raw bytes do not move ticks_, even when they encode waits; a test that needs a true total must
// set totalSamples(), and loopSamples() if it loops.
VgmBuilder& VgmBuilder::raw(std::initializer_list<uint8_t> bytes)
{
    commands_.insert(commands_.end(), bytes.begin(), bytes.end());
    return *this;
}

VgmBuilder& VgmBuilder::raw(const Bytes& bytes)
{
    commands_.insert(commands_.end(), bytes.begin(), bytes.end());
    return *this;
}

// The position is counted from the start of the commands, so dataStart() may still change
// afterwards. The argument shifts only the byte offset: the loop's tick count starts at the
// command boundary.
VgmBuilder& VgmBuilder::loopHere(size_t into)
{
    loopAt_ = commands_.size() + into;
    ticksAtLoop_ = ticks_;
    return *this;
}

VgmBuilder& VgmBuilder::end() { put(0x66); return *this; }

VgmBuilder& VgmBuilder::gd3(const Gd3Tag& tag) { gd3_ = tag; return *this; }

// Each string is UTF-16, low byte first, closed by two zero bytes, so an empty tag still takes 22
// bytes of strings and 34 in all.
Bytes gd3Block(const Gd3Tag& tag)
{
    Bytes strings;
    for (const std::u16string* s : {&tag.titleEn, &tag.titleJp, &tag.gameEn, &tag.gameJp, &tag.systemEn,
                                    &tag.systemJp, &tag.authorEn, &tag.authorJp, &tag.date, &tag.ripper,
                                    &tag.notes}) {
        for (char16_t c : *s) {
            strings.push_back(static_cast<uint8_t>(c));
            strings.push_back(static_cast<uint8_t>(c >> 8));
        }
        strings.push_back(0);
        strings.push_back(0);
    }
    Bytes block(12);
    block[0] = 'G'; block[1] = 'd'; block[2] = '3'; block[3] = ' ';
    putLe(block, 4, 0x100, 4);
    putLe(block, 8, static_cast<uint32_t>(strings.size()), 4);
    block.insert(block.end(), strings.begin(), strings.end());
    return block;
}

Bytes VgmBuilder::build() const
{
    // Fields up to 0x37 are written without a check, so the header never falls below 0x40 bytes.
    const uint32_t headerSize = dataStart_ < 0x40 ? 0x40 : dataStart_;
    Bytes out(headerSize, 0);
    out[0] = 'V'; out[1] = 'g'; out[2] = 'm'; out[3] = ' ';
    putLe(out, 0x08, version_, 4);
    if (headerSize > 0x40 || dataStart_ != 0x40)
        putLe(out, 0x34, dataStart_ - 0x34, 4);
    putLe(out, 0x28, snFeedback_, 2);
    out[0x2A] = snShiftWidth_;
    // Must run while out holds only the header: a clock past its end is dropped, as 0x74 is with a
    // 0x40 byte header, instead of landing in the commands.
    for (const auto& [offset, value] : clocks_)
        if (offset + 4 <= out.size())
            putLe(out, offset, value, 4);

    out.insert(out.end(), commands_.begin(), commands_.end());
    putLe(out, 0x18, totalSamples_ ? *totalSamples_ : ticks_, 4);
    if (loopAt_) {
        // Offsets are stored relative to their own field: a loop at command byte 3 behind a 0x80
        // header gives 0x83 - 0x1C = 0x67.
        putLe(out, 0x1C, static_cast<uint32_t>(headerSize + *loopAt_ - 0x1C), 4);
        putLe(out, 0x20, loopSamples_ ? *loopSamples_ : ticks_ - ticksAtLoop_, 4);
    } else if (loopSamples_) {
        putLe(out, 0x20, *loopSamples_, 4);
    }
    if (gd3_) {
        putLe(out, 0x14, static_cast<uint32_t>(out.size() - 0x14), 4);
        Bytes tag = gd3Block(*gd3_);
        out.insert(out.end(), tag.begin(), tag.end());
    }
    // Counts the tag but not what an override may add below, so an image can be longer than it
    // says.
    putLe(out, 0x04, static_cast<uint32_t>(out.size() - 4), 4);
    for (const auto& [offset, bytes] : overrides_) {
        if (offset + bytes.size() > out.size())
            out.resize(offset + bytes.size(), 0);
        std::copy(bytes.begin(), bytes.end(), out.begin() + offset);
    }
    return out;
}

Bytes gzip(const Bytes& plain)
{
    z_stream z {};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own.
    if (deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // Sized for the worst case, because a single deflate call must finish the stream.
    Bytes out(deflateBound(&z, uLong(plain.size())) + 32);
    z.next_in = const_cast<Bytef*>(plain.data());
    z.avail_in = uInt(plain.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    // Even empty input compresses to some bytes, so an empty result means failure.
    out.resize(rc == Z_STREAM_END ? z.total_out : 0);
    deflateEnd(&z);
    return out;
}

bool VgmBuilder::save(const std::string& path) const { return writeFile(path, build()); }

Bytes drumSample(size_t n, int seed)
{
    Bytes b(n);
    // The remainder runs from 0 to 96, which keeps the bytes within 0x50 to 0xB0. Neighbours
    // differ by 37 up or 60 down: seed 0 starts 80, 117, 154, 94.
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(0x80 + int((i * 37 + size_t(seed) * 11) % 97) - 48);
    return b;
}

uint32_t le32(const Bytes& b, size_t offset)
{
    if (offset + 4 > b.size())
        return 0;
    // Widened before the shift, since a byte above 0x7F shifted by 24 would overflow int.
    return uint32_t(b[offset]) | uint32_t(b[offset + 1]) << 8 | uint32_t(b[offset + 2]) << 16 |
           uint32_t(b[offset + 3]) << 24;
}

uint16_t le16(const Bytes& b, size_t offset)
{
    if (offset + 2 > b.size())
        return 0;
    return static_cast<uint16_t>(b[offset] | b[offset + 1] << 8);
}

bool writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f)
        return false;
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

Bytes readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return {};
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

} // namespace vgmtest
