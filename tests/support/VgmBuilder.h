// Builds VGM images for tests and examples, so no test hand-writes bytes it could describe.
//
// The header is 0x80 bytes (version 1.50 by default, data at 0x80). Fields that follow from the
// content (end-of-file offset, GD3 offset, loop offset, total samples) are computed by build()
// unless a test overrides them; set32()/set16()/set8() write any header field last, so a test can
// make a header lie on purpose.
#ifndef VGM_BUILDER_H
#define VGM_BUILDER_H

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vgmtest {

using Bytes = std::vector<uint8_t>;

// The eleven GD3 strings in the order of the published layout.
struct Gd3Tag {
    std::u16string titleEn, titleJp, gameEn, gameJp, systemEn, systemJp, authorEn, authorJp,
        date, ripper, notes;
};

class VgmBuilder {
public:
    VgmBuilder();

    // --- header ---
    VgmBuilder& version(uint32_t v);         // 0x08, default 0x150
    VgmBuilder& sn76489(uint32_t clock);     // 0x0C
    VgmBuilder& ym2413(uint32_t clock);      // 0x10
    VgmBuilder& ym2612(uint32_t clock);      // 0x2C
    VgmBuilder& ay8910(uint32_t clock);      // 0x74
    VgmBuilder& snFeedback(uint16_t fb);     // 0x28
    VgmBuilder& snShiftWidth(uint8_t width); // 0x2A
    VgmBuilder& totalSamples(uint32_t n);    // 0x18; default: the sum of the waits
    VgmBuilder& loopSamples(uint32_t n);     // 0x20; default: the waits after loopHere()
    // Where the command data starts (absolute offset). Default 0x80; 0x40 writes a short header
    // with data offset 0 as old files do.
    VgmBuilder& dataStart(uint32_t offset);
    VgmBuilder& set32(uint32_t offset, uint32_t value);
    VgmBuilder& set16(uint32_t offset, uint16_t value);
    VgmBuilder& set8(uint32_t offset, uint8_t value);

    // --- commands ---
    VgmBuilder& psg(uint8_t data);                                 // 0x50
    VgmBuilder& ggStereo(uint8_t data);                            // 0x4F
    VgmBuilder& opll(uint8_t reg, uint8_t data);                   // 0x51
    VgmBuilder& opn2(int port, uint8_t reg, uint8_t data);         // 0x52 / 0x53
    VgmBuilder& ay(uint8_t reg, uint8_t data);                     // 0xA0
    VgmBuilder& wait(uint32_t ticks);   // shortest encoding: 0x7n, 0x62, 0x63, 0x61 in chunks
    VgmBuilder& wait61(uint16_t ticks); // exactly one 0x61
    VgmBuilder& dac(uint8_t n);         // 0x8n: PCM channel sample to the DAC, then wait n
    VgmBuilder& dataBlock(const Bytes& data, uint8_t type = 0);    // 0x67 0x66 tt ss..
    VgmBuilder& pcmLength(int channel, uint16_t length);           // 0xDc
    VgmBuilder& pcmOffset(int channel, uint32_t offset);           // 0xEc (0xFFFFFFFF stops)
    VgmBuilder& pcmShift(int channel, uint8_t shift);              // 0xFc
    VgmBuilder& pcmBurst(uint32_t count);                          // 0x96
    VgmBuilder& inlineBurst(const Bytes& samples);                 // 0x97 0xFE nn.. data
    // DAC stream control of the published format (0x90..0x95), for converter tests.
    VgmBuilder& streamSetup(uint8_t id, uint8_t chip, uint8_t port, uint8_t reg);    // 0x90
    VgmBuilder& streamData(uint8_t id, uint8_t bank, uint8_t step, uint8_t base);    // 0x91
    VgmBuilder& streamFreq(uint8_t id, uint32_t hz);                                 // 0x92
    VgmBuilder& streamStart(uint8_t id, uint32_t offset, uint8_t mode, uint32_t length); // 0x93
    VgmBuilder& streamStop(uint8_t id);                                              // 0x94
    VgmBuilder& streamFastStart(uint8_t id, uint16_t block, uint8_t flags);          // 0x95
    VgmBuilder& raw(std::initializer_list<uint8_t> bytes);
    VgmBuilder& raw(const Bytes& bytes);
    // The loop offset points at the next command, or `into` bytes inside it (where a file's loop
    // point may fall).
    VgmBuilder& loopHere(size_t into = 0);
    VgmBuilder& end();        // 0x66

    VgmBuilder& gd3(const Gd3Tag& tag);

    // Sum of the waits written so far (ticks at 44100 per second); bursts count 2 per inline byte
    // and 1 per channel sample.
    uint32_t ticks() const { return ticks_; }
    // Offset of the next command, counted from the start of the command data.
    size_t commandSize() const { return commands_.size(); }

    Bytes build() const;
    // Writes build() to path; returns false when the file cannot be written.
    bool save(const std::string& path) const;

private:
    void put(uint8_t b) { commands_.push_back(b); }
    void put32(uint32_t v);

    uint32_t version_ = 0x150;
    uint32_t dataStart_ = 0x80;
    std::vector<std::pair<uint32_t, uint32_t>> clocks_; // offset, value
    std::optional<uint32_t> totalSamples_;
    std::optional<uint32_t> loopSamples_;
    std::optional<size_t> loopAt_;
    uint32_t ticksAtLoop_ = 0;
    uint16_t snFeedback_ = 0x0009;
    uint8_t snShiftWidth_ = 16;
    std::vector<std::pair<uint32_t, Bytes>> overrides_; // offset, little-endian bytes
    Bytes commands_;
    uint32_t ticks_ = 0;
    std::optional<Gd3Tag> gd3_;
};

// The GD3 block alone ("Gd3 ", version 1.00, size, strings).
Bytes gd3Block(const Gd3Tag& tag);

// The bytes gzip-compressed, as a .vgz file holds them.
Bytes gzip(const Bytes& plain);

// A DAC sample of n bytes around the centre 0x80 in which every byte differs from the one before,
// so a write from the wrong place or at the wrong tick is heard; seed makes another one.
Bytes drumSample(size_t n, int seed = 0);

// Little-endian readers for checking images.
uint32_t le32(const Bytes& b, size_t offset);
uint16_t le16(const Bytes& b, size_t offset);

// Writes bytes to a file; returns false on failure.
bool writeFile(const std::string& path, const Bytes& bytes);
Bytes readFile(const std::string& path);

} // namespace vgmtest

#endif
