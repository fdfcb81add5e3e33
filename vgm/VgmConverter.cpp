// SPDX-License-Identifier: GPL-3.0-or-later
#include "VgmConverter.h"

#include "VgmFields.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <tuple>

// Terms used below:
//   file time   ticks at 44100 per second since the start of the track, as the waits count them
//   bank        the appended data of one block type (00..3F); bank 00 is the YM2612's PCM
//   pointer     the published format's PCM read position for 8n, moved by E0
//   channel 0   the dialect's PCM channel that E0 seeks and 8n reads: the converted file's pointer
//   stream      a DAC stream of 90..95: writes bank bytes to one chip register at a fixed rate
//   run         the writes of one stream to the YM2612's DAC from one start, at one rate, through
//               consecutive positions of one bank; a loop, a new rate or a new start begins another
//   held copy   a run written out at one sample a tick, each write's value held until the next:
//               the device's burst (96) plays it from channel 0 and the DAC takes the same value at
//               every tick as it would from the run's writes. Copies sit in the device's bank,
//               after bank 00 when the device needs that too.
//   segment     the ticks a burst of a copy covers: from one of the run's writes up to the next
//               command of anything else, since a burst holds the commands back while it plays

namespace {

const uint64_t VgmRate = 44100;
const size_t npos = size_t(-1);

const size_t MaxBankBytes = HeldCopiesMaxBankBytes;
const uint64_t MaxUploadSeconds = HeldCopiesMaxUploadSeconds;
// Command bytes a second the stream should leave to the link's queries and to a busy host.
const uint64_t StreamBudget = KorvelLinkBytesPerSecond * 60 / 100;
// Bounds on what the choice of copies remembers, whatever the input: distinct runs, and the per-run
// figures of the seconds over the budget.
const size_t MaxRunKeys = 4096;
const size_t MaxBudgetEntries = size_t(1) << 20;
// What a burst of a copy costs the link: 96 and its count, and E0 and its offset before it.
const uint64_t BurstBytes = 5;
const uint64_t SeekBytes = 5;

using VGM::le16;
using VGM::le32;

void set32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    VGM::putLe32(v.data() + at, x);
}

// Chip types in the order of the header's clocks, the numbering stream set-up uses.
enum Chip {
    SN76489,
    YM2413,
    YM2612,
    YM2151,
    SegaPCM,
    RF5C68,
    YM2203,
    YM2608,
    YM2610,
    YM3812,
    YM3526,
    Y8950,
    YMF262,
    YMF278B,
    YMF271,
    YMZ280B,
    RF5C164,
    PWM,
    AY8910,
    GbDmg,
    NesApu,
    MultiPCM,
    UPD7759,
    OKIM6258,
    OKIM6295,
    K051649,
    K054539,
    HuC6280,
    C140,
    K053260,
    Pokey,
    QSound,
    SCSP,
    WonderSwan,
    VSU,
    SAA1099,
    ES5503,
    ES5506,
    X1_010,
    C352,
    GA20,
    ChipCount,
    Other = ChipCount, // reserved commands, chips without a name here
};

struct ChipField {
    const char* name;
    uint16_t clock; // header offset of its clock
    uint16_t since; // first version whose header has that field
};
const ChipField chipFields[ChipCount] = {
    { "SN76489", 0x0C, 0x100 },
    { "YM2413", 0x10, 0x100 },
    { "YM2612", 0x2C, 0x110 },
    { "YM2151", 0x30, 0x110 },
    { "SegaPCM", 0x38, 0x151 },
    { "RF5C68", 0x40, 0x151 },
    { "YM2203", 0x44, 0x151 },
    { "YM2608", 0x48, 0x151 },
    { "YM2610", 0x4C, 0x151 },
    { "YM3812", 0x50, 0x151 },
    { "YM3526", 0x54, 0x151 },
    { "Y8950", 0x58, 0x151 },
    { "YMF262", 0x5C, 0x151 },
    { "YMF278B", 0x60, 0x151 },
    { "YMF271", 0x64, 0x151 },
    { "YMZ280B", 0x68, 0x151 },
    { "RF5C164", 0x6C, 0x151 },
    { "PWM", 0x70, 0x151 },
    { "AY8910", 0x74, 0x151 },
    { "Game Boy DMG", 0x80, 0x161 },
    { "NES APU", 0x84, 0x161 },
    { "MultiPCM", 0x88, 0x161 },
    { "uPD7759", 0x8C, 0x161 },
    { "OKIM6258", 0x90, 0x161 },
    { "OKIM6295", 0x98, 0x161 },
    { "K051649", 0x9C, 0x161 },
    { "K054539", 0xA0, 0x161 },
    { "HuC6280", 0xA4, 0x161 },
    { "C140", 0xA8, 0x161 },
    { "K053260", 0xAC, 0x161 },
    { "Pokey", 0xB0, 0x161 },
    { "QSound", 0xB4, 0x161 },
    { "SCSP", 0xB8, 0x171 },
    { "WonderSwan", 0xC0, 0x171 },
    { "VSU", 0xC4, 0x171 },
    { "SAA1099", 0xC8, 0x171 },
    { "ES5503", 0xCC, 0x171 },
    { "ES5506", 0xD0, 0x171 },
    { "X1-010", 0xD8, 0x171 },
    { "C352", 0xDC, 0x171 },
    { "GA20", 0xE0, 0x171 },
};

bool onKorvel(int chip)
{
    return chip == SN76489 || chip == YM2413 || chip == YM2612 || chip == AY8910;
}

// Owners of the command bytes 51..5F (A1..AF address their second chips), B0..BF, C0..CF, D0..DF.
const uint8_t chips5x[15] = { YM2413, YM2612, YM2612, YM2151, YM2203, YM2608, YM2608, YM2610, YM2610, YM3812,
    YM3526, Y8950, YMZ280B, YMF262, YMF262 };
const uint8_t chipsBx[16] = { RF5C68, RF5C164, PWM, GbDmg, NesApu, MultiPCM, UPD7759, OKIM6258, OKIM6295,
    HuC6280, K053260, Pokey, WonderSwan, SAA1099, ES5506, GA20 };
const uint8_t chipsCx[16] = { SegaPCM, RF5C68, RF5C164, MultiPCM, QSound, SCSP, WonderSwan, VSU, X1_010,
    Other, Other, Other, Other, Other, Other, Other };
const uint8_t chipsDx[16] = { YMF278B, YMF271, K051649, K054539, C140, ES5503, ES5506, Other, Other, Other,
    Other, Other, Other, Other, Other, Other };

// Owners of banks 00..07 and of the ROM and RAM images 80.. and C0...
int bankChip(int type)
{
    static const uint8_t banks[8] = { YM2612, RF5C68, RF5C164, PWM, OKIM6258, HuC6280, SCSP, NesApu };
    static const uint8_t roms[20] = { SegaPCM, YM2608, YM2610, YM2610, YMF278B, YMF271, YMZ280B, YMF278B,
        Y8950, MultiPCM, UPD7759, OKIM6295, K054539, C140, K053260, QSound, ES5506, X1_010, C352, GA20 };
    if (type < 0x80)
        return (type & 0x3F) < 8 ? int(banks[type & 0x3F]) : int(Other);
    if (type < 0x80 + 20)
        return roms[type - 0x80];
    if (type == 0xC0)
        return RF5C68;
    if (type == 0xC1)
        return RF5C164;
    if (type == 0xC2)
        return NesApu;
    if (type == 0xE0)
        return SCSP;
    if (type == 0xE1)
        return ES5503;
    return Other;
}

// Command lengths of 90..95.
const uint8_t streamCommandLength[6] = { 5, 5, 6, 11, 2, 5 };

enum class Kind {
    Wait, // time passes; nothing else
    End, // 66
    Keep, // copied as it stands
    OwnPcm, // the device's own PCM channel commands: copied
    Burst, // the device's own bursts 96/97: copied, and they take time
    Drop, // left out
    Block, // 67
    Seek, // E0
    Dac, // 8n
    Stream, // 90..95
};

struct Command {
    Kind kind = Kind::Keep;
    size_t length = 1;
    uint64_t wait = 0;
    int chip = Other;
    bool second = false;
};

struct Stream {
    bool setUp = false;
    uint8_t chip = 0, port = 0, reg = 0; // chip bit 7: the second chip
    bool hasData = false;
    uint8_t bank = 0, step = 1, base = 0;
    uint32_t freq = 0;
    bool playing = false, reverse = false, loop = false, toEnd = false;
    int64_t pos = 0, startPos = 0;
    uint64_t count = 0, left = 0;
    // Write j falls at tick tbase + floor((rem + j * 44100) / freq).
    uint64_t tbase = 0, rem = 0, j = 0, due = 0;
    // The run its writes belong to (an index into the converter's runs), when they go to the DAC.
    int32_t run = -1;
    uint64_t runStart = 0; // tick of the run's first write
    uint64_t runWrites = 0; // writes of the run so far
    uint64_t segmentBytes = 0; // what the writes of the run's current segment took
    uint64_t lastCommand = 0; // the converter's command count after the stream's last write

    bool audible() const { return setUp && !(chip & 0x80) && onKorvel(chip); }
    void computeDue() { due = tbase + (rem + j * VgmRate) / freq; }
    // Folds the writes done so far into the base, keeping the numbers small; the times stay exact.
    void rebase()
    {
        const uint64_t x = rem + j * VgmRate;
        tbase += x / freq;
        rem = x % freq;
        j = 0;
    }
};

const int32_t NoRun = -1; // the next write to the DAC begins a run
const int32_t Unkeyed = -2; // a run beyond MaxRunKeys: written as it comes

// What makes two runs hold the same copy: the same bank positions read at the same offsets from
// the run's first write. rem (below freq) gives the offsets: write i falls floor((rem + i * 44100)
// / freq) ticks after the first.
struct RunKey {
    uint8_t bank;
    uint8_t step;
    bool reverse;
    int64_t start;
    uint32_t freq;
    uint64_t rem;

    bool operator<(const RunKey& o) const
    {
        return std::tie(bank, step, reverse, start, freq, rem)
            < std::tie(o.bank, o.step, o.reverse, o.start, o.freq, o.rem);
    }
};

// A run's figures as its writes came out as commands of their own, and the copy chosen for it.
struct RunInfo {
    RunKey key;
    uint64_t writes = 0; // over the whole image
    uint64_t longest = 0; // writes of its longest run: what the copy holds
    uint64_t bytes = 0; // link bytes those writes took
    uint64_t withCopy = 0; // what they would take with a copy: each segment a burst, or its writes
    // Bank 00 read forward at one write a tick: the bank holds the copy already.
    bool inBank0 = false;
    size_t copyAt = npos; // offset of the copy in the device's bank; npos: no copy
    uint64_t copyTicks = 0; // ticks the copy covers
    uint64_t window = UINT64_MAX; // the second its entry among the open second's runs is for
    size_t entry = 0;

    // Tick of write i after the run's first.
    uint64_t offset(uint64_t i) const { return (key.rem + i * VgmRate) / key.freq; }
    uint64_t length() const { return longest ? offset(longest - 1) + 1 : 0; }
};

// One run's share of a second over StreamBudget.
struct BudgetEntry {
    uint32_t second; // index into the converter's list of such seconds
    uint32_t run;
    uint64_t bytes;
    uint64_t withCopy;
};

struct BlockEntry {
    size_t fileOffset;
    uint8_t bank;
    size_t end; // bank size after the block
};

// The published state that decides what the rest of the track emits.
struct PlayState {
    std::array<Stream, 255> streams;
    std::vector<uint8_t> active; // ids of playing streams, ascending
    uint64_t pointer = 0;
    size_t nextBlock = 0;
    std::array<size_t, 0x40> visible {}; // bank sizes as far as the blocks seen so far reach
    std::array<uint32_t, 0x40> blocksSeen {};
};

class Converter {
public:
    Converter(const uint8_t* data, size_t size, const VgmConversionLimits& limits)
        : d_(data)
        , size_(size)
        , limits_(limits)
    {
    }

    // False when the input needs nothing; then result is untouched.
    bool run(VgmConversion& result);
    // How far the commands reach, without converting anything.
    VgmCommandSpan span();

private:
    // --- reading the input ---
    void readHeader();
    bool present(int chip) const { return clocks_[chip] != 0; }
    bool decode(size_t at, Command& c) const;
    bool scan(std::string& error);
    void countDrop(int chip, bool second, uint64_t n = 1);
    bool addBlock(size_t at, std::string& error);
    bool unpackBlock(const uint8_t* p, size_t size, int bank, std::string& error);
    void readTable(const uint8_t* p, size_t size);

    // --- emitting ---
    bool emitRange(size_t from, size_t to);
    void startPass();
    void endPass()
    {
        flushWait();
        foldAt_ = npos;
    }
    void flushWait();
    void beginCommand()
    {
        flushWait();
        foldAt_ = npos;
        ++commands_;
    }
    void put(uint8_t b) { cur_->push_back(b); }
    void put32(uint32_t x)
    {
        for (int i = 0; i < 4; ++i)
            put(uint8_t(x >> (8 * i)));
    }
    void copy(size_t at, size_t length)
    {
        beginCommand();
        cur_->insert(cur_->end(), d_ + at, d_ + at + length);
    }
    void advance(uint64_t ticks);
    void burst(uint64_t ticks);
    bool burst(Stream& s, uint64_t target);
    bool playCopy(uint64_t target);
    bool inBank(Stream& s) const;
    bool pastWrite(Stream& s) const;
    bool toDac(const Stream& s) const;
    void beginRun(Stream& s);
    void noteWrites(Stream& s, uint64_t n, size_t bytesBefore);
    void writeStream(Stream& s);
    void emitWrite(const Stream& s, uint8_t value);
    void emitDac(uint64_t position, uint8_t value, bool sequential);
    void fileDac(unsigned wait);
    void streamCommand(const uint8_t* p);
    void startStream(Stream& s, int64_t pos, bool toEnd, uint64_t count, bool reverse, bool loop);
    void stopStream(int id);
    void seeBlock(size_t at);
    std::vector<int64_t> canonical() const;
    size_t emitted() const { return intro_.size() + pass_[0].size() + pass_[1].size() + pass_[2].size(); }

    std::vector<uint8_t> buildHeader(size_t headerSize) const;

    // --- held copies ---
    bool emitAll(size_t& loopIndex, std::vector<uint8_t>& commands);
    void resetEmission();
    bool chooseCopies(uint64_t streamBytes);
    std::vector<uint8_t> copyBytes(const RunInfo& r) const;

    const uint8_t* d_;
    size_t size_;
    VgmConversionLimits limits_;

    // header
    uint32_t version_ = 0;
    size_t dataStart_ = 0;
    size_t dataEnd_ = 0; // the end command, or where the commands run out
    size_t scanEnd_ = 0; // where reading commands must stop
    size_t loopAt_ = 0; // absolute; 0 = none
    bool loopValid_ = false;
    bool loops_ = false; // a loop with a length: streams carry on into it
    std::array<uint32_t, ChipCount> clocks_ {};
    size_t gd3At_ = 0, gd3Size_ = 0;

    // what the scan found
    std::array<std::array<uint64_t, 2>, ChipCount + 1> drops_ {};
    std::vector<int> dropOrder_;
    bool anyDrop_ = false, anyStream_ = false, ownPcm_ = false;
    bool otherBlocks_ = false, blockAfterPcm_ = false, dacBeforeSeek_ = false, damagedBlock_ = false;
    unsigned bank0Blocks_ = 0;
    bool uses51_ = false, uses52_ = false;
    bool bodyReadsPointer_ = false; // an 8n of the loop comes before its first E0
    std::array<std::vector<uint8_t>, 0x40> banks_;
    std::array<std::vector<std::pair<size_t, size_t>>, 0x40> bankBlocks_; // start, size
    std::vector<BlockEntry> blockList_;
    std::map<int, std::vector<uint32_t>> tables_;
    size_t bankBytes_ = 0;

    // emission
    PlayState st_;
    uint64_t now_ = 0;
    uint64_t pendingWait_ = 0;
    size_t foldAt_ = npos;
    enum class Chan { Unknown, Stopped, At } chan_ = Chan::Unknown;
    uint64_t chanPos_ = 0;
    std::vector<uint8_t> intro_;
    std::array<std::vector<uint8_t>, 3> pass_;
    std::vector<uint8_t>* cur_ = &intro_;
    bool tooLarge_ = false;
    uint64_t commands_ = 0; // commands begun so far: a burst of a copy ends at the next one
    uint64_t window_ = 0;
    size_t windowBytes_ = 0;
    void noteTime()
    {
        if (now_ / VgmRate != window_) {
            closeWindow();
            window_ = now_ / VgmRate;
            windowBytes_ = emitted();
        }
    }
    void closeWindow();

    // Runs to the DAC, in the order they first played; the same in both emissions.
    std::vector<RunInfo> runs_;
    std::map<RunKey, int32_t> runIds_;
    // The first emission writes every stream write as its own command and gathers what choosing
    // copies needs; the second plays the chosen runs from their copies.
    bool gather_ = false;
    bool copies_ = false;
    bool bank0Readers_ = false; // the file's 8n or writes no copy stands for read bank 00
    bool bank0OnDevice_ = true;
    size_t deviceBank_ = 0; // bytes of the device's bank: bank 00 if it goes there, the copies
    std::vector<uint64_t> budgetSeconds_; // the seconds over StreamBudget, their bytes
    std::vector<BudgetEntry> budgetEntries_;
    std::vector<BudgetEntry> windowRuns_; // the open second's share of each run
};

void Converter::readHeader()
{
    version_ = le32(d_ + VGM::VersionField);
    dataStart_ = 0x40;
    const uint32_t offset = le32(d_ + VGM::DataOffsetField);
    // Offsets are added in 64 bits and brought inside the file before they become a size_t, which
    // on a 32-bit system would wrap a field near 4 GiB to the file's start.
    if (version_ >= 0x150 && offset)
        dataStart_ = size_t(std::min<uint64_t>(VGM::DataOffsetField + uint64_t(offset), size_));
    dataStart_ = std::min(dataStart_, size_);

    // Header fields of later versions, and those the command data starts over, read as zero.
    for (int c = 0; c < ChipCount; ++c) {
        const ChipField& f = chipFields[c];
        if (version_ >= f.since && f.clock + 4u <= std::min<size_t>(dataStart_, size_))
            clocks_[c] = le32(d_ + f.clock) & 0x3FFFFFFF;
    }
    if (version_ < 0x110 && clocks_[YM2413]) {
        // One FM clock serves the YM2413, YM2612 and YM2151 alike.
        clocks_[YM2612] = clocks_[YM2413];
        clocks_[YM2151] = clocks_[YM2413];
    }

    const uint32_t gd3 = le32(d_ + VGM::Gd3Field);
    if (gd3) {
        const uint64_t at = VGM::Gd3Field + uint64_t(gd3);
        if (at + 12 <= size_ && !std::memcmp(d_ + at, "Gd3 ", 4) && le32(d_ + at + 4) < 0x200) {
            const uint64_t length = le32(d_ + at + 8);
            if (length <= size_ - at - 12) {
                gd3At_ = size_t(at);
                gd3Size_ = size_t(12 + length);
            }
        }
    }
    // Commands end at the end command; files without one run up to their tag or their end.
    scanEnd_ = gd3At_ > dataStart_ ? gd3At_ : size_;

    const uint32_t loop = le32(d_ + VGM::LoopOffsetField);
    // A loop point past the file's end is never reached, so it is no loop point.
    const uint64_t loopAt = VGM::LoopOffsetField + uint64_t(loop);
    loopAt_ = loop && loopAt <= size_ ? size_t(loopAt) : 0;
}

bool Converter::decode(size_t at, Command& c) const
{
    const uint8_t* p = d_ + at;
    const size_t left = scanEnd_ - at;
    const uint8_t op = p[0];
    c = Command();
    auto need = [&](size_t n) {
        c.length = n;
        return n <= left;
    };
    auto drop = [&](int chip, bool second, size_t n) {
        c.kind = Kind::Drop;
        c.chip = chip;
        c.second = second;
        return need(n);
    };
    switch (op) {
    case 0x61:
        c.kind = Kind::Wait;
        if (!need(3))
            return false;
        c.wait = le16(p + 1);
        return true;
    case 0x62:
    case 0x63:
        c.kind = Kind::Wait;
        c.wait = op == 0x62 ? 735 : 882;
        return true;
    case 0x64: // the device's one-byte wait
        c.kind = Kind::Wait;
        if (!need(2))
            return false;
        c.wait = p[1];
        return true;
    case 0x66:
        c.kind = Kind::End;
        return true;
    case 0x67: {
        c.kind = Kind::Block;
        if (!need(7))
            return false;
        const size_t n = le32(p + 3) & 0x7FFFFFFF;
        if (n > left - 7)
            return false;
        c.length = 7 + n;
        return true;
    }
    case 0x68: {
        const int chip = left >= 3 ? bankChip(p[2]) : Other;
        return drop(onKorvel(chip) ? Other : chip, false, 12);
    }
    case 0x4F:
    case 0x50:
        return need(2);
    case 0x30:
    case 0x3F:
        return drop(SN76489, true, 2);
    case 0x96:
        c.kind = Kind::Burst;
        if (!need(5))
            return false;
        c.wait = le32(p + 1) <= 0x7FFFFFFF ? le32(p + 1) : 0; // a negative count plays nothing
        return true;
    case 0x97: {
        c.kind = Kind::Burst;
        if (!need(6))
            return false;
        const uint32_t n = le32(p + 2);
        if (n > left - 6)
            return false;
        c.length = 6 + size_t(n);
        c.wait = 2 * uint64_t(n);
        return true;
    }
    case 0xA0:
        if (!need(3))
            return false;
        if (p[1] & 0x80)
            return drop(AY8910, true, 3);
        return true;
    case 0xE0:
        c.kind = Kind::Seek;
        return need(5);
    default:
        break;
    }
    if (op >= 0x31 && op <= 0x3E)
        return drop(Other, false, 2);
    if (op >= 0x40 && op <= 0x4E)
        return drop(Other, false, 3);
    if (op >= 0x51 && op <= 0x5F) {
        if (op <= 0x53)
            return need(3);
        return drop(chips5x[op - 0x51], false, 3);
    }
    if (op >= 0x70 && op <= 0x7F) {
        c.kind = Kind::Wait;
        c.wait = (op & 0x0F) + 1u;
        return true;
    }
    if (op >= 0x80 && op <= 0x8F) {
        c.kind = Kind::Dac;
        c.wait = op & 0x0F;
        return true;
    }
    if (op >= 0x90 && op <= 0x95) {
        c.kind = Kind::Stream;
        return need(streamCommandLength[op - 0x90]);
    }
    if (op >= 0xA1 && op <= 0xAF) {
        const int chip = chips5x[op - 0xA1];
        return drop(chip, onKorvel(chip), 3);
    }
    if (op >= 0xB0 && op <= 0xBF)
        return drop(chipsBx[op - 0xB0], false, 3);
    if (op >= 0xC0 && op <= 0xCF)
        return drop(chipsCx[op - 0xC0], false, 4);
    if (op >= 0xD0 && op <= 0xDF) {
        // A byte no chip of the header explains is the device's own.
        const int chip = chipsDx[op - 0xD0];
        if (chip != Other && present(chip))
            return drop(chip, false, 4);
        c.kind = (op & 0x0F) < 4 ? Kind::OwnPcm : Kind::Keep;
        return need(3);
    }
    if (op >= 0xE1 && op <= 0xEF) {
        if (op == 0xE1 && present(C352))
            return drop(C352, false, 5);
        c.kind = (op & 0x0F) < 4 ? Kind::OwnPcm : Kind::Keep;
        return need(5);
    }
    if (op >= 0xF0) {
        c.kind = (op & 0x0F) < 4 ? Kind::OwnPcm : Kind::Keep;
        return need(2);
    }
    return true; // bytes neither format gives a length: one byte, as the device reads them
}

void Converter::countDrop(int chip, bool second, uint64_t n)
{
    if (chip < 0 || chip > Other)
        chip = Other;
    // The second chip of one the device lacks is just more of what it lacks.
    const int which = second && onKorvel(chip) ? 1 : 0;
    const int key = chip * 2 + which;
    if (std::find(dropOrder_.begin(), dropOrder_.end(), key) == dropOrder_.end())
        dropOrder_.push_back(key);
    drops_[chip][which] += n;
    anyDrop_ = true;
}

void Converter::readTable(const uint8_t* p, size_t size)
{
    if (size < 6)
        return;
    const int bits = p[2];
    if (bits < 1 || bits > 32)
        return;
    const size_t width = (bits + 7) / 8;
    const size_t count = std::min<size_t>(le16(p + 4), (size - 6) / width);
    std::vector<uint32_t> values(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t v = 0;
        for (size_t b = 0; b < width; ++b)
            v |= uint32_t(p[6 + i * width + b]) << (8 * b);
        values[i] = v;
    }
    tables_[p[0] << 8 | p[1]] = std::move(values);
}

bool Converter::unpackBlock(const uint8_t* p, size_t size, int bank, std::string& error)
{
    if (size < 10 || p[0] > 1) {
        damagedBlock_ = true;
        return true;
    }
    const int method = p[0];
    const uint32_t wanted = le32(p + 1);
    const int outBits = p[5], inBits = p[6], sub = p[7];
    const uint32_t add = le16(p + 8);
    if (outBits < 1 || outBits > 32 || inBits < 1 || inBits > 32) {
        damagedBlock_ = true;
        return true;
    }
    const uint8_t* in = p + 10;
    const uint64_t inBitCount = uint64_t(size - 10) * 8;
    const size_t width = (outBits + 7) / 8;
    // No more than the stored values can give, whatever the block claims.
    const uint64_t values = std::min<uint64_t>(wanted / width, inBitCount / inBits);
    if (values * width < wanted)
        damagedBlock_ = true;
    if (bankBytes_ + values * width > limits_.maxImage) {
        error = "data blocks larger than the converter's limit";
        return false;
    }
    const std::vector<uint32_t>* table = nullptr;
    if ((method == 0 && sub == 2) || method == 1) {
        auto it = tables_.find(method << 8 | sub);
        if (it != tables_.end())
            table = &it->second;
    }
    if ((method == 0 && sub > 2) || (method == 1 && sub != 0)
        || (table == nullptr && (method == 1 || sub == 2)))
        damagedBlock_ = true;

    std::vector<uint8_t>& out = banks_[bank];
    out.reserve(out.size() + size_t(values * width));
    uint64_t bit = 0;
    uint32_t running = add;
    for (uint64_t i = 0; i < values; ++i) {
        uint32_t v = 0;
        for (int b = 0; b < inBits; ++b, ++bit)
            v = v << 1 | ((in[bit >> 3] >> (7 - (bit & 7))) & 1);
        uint32_t value = 0;
        auto lookup = [&](uint32_t index) {
            if (table && index < table->size())
                return (*table)[index];
            damagedBlock_ = true;
            return 0u;
        };
        if (method == 1) {
            running += lookup(v);
            value = running;
        } else if (sub == 0) {
            value = v + add;
        } else if (sub == 1) {
            value = (outBits > inBits ? uint32_t(uint64_t(v) << (outBits - inBits)) : v) + add;
        } else if (sub == 2) {
            value = lookup(v);
        }
        for (size_t b = 0; b < width; ++b)
            out.push_back(uint8_t(value >> (8 * b)));
    }
    bankBytes_ += size_t(values * width);
    return true;
}

bool Converter::addBlock(size_t at, std::string& error)
{
    const uint8_t* p = d_ + at;
    const int type = p[2];
    const uint32_t raw = le32(p + 3);
    const size_t size = raw & 0x7FFFFFFF;
    const uint8_t* data = p + 7;
    if (raw & 0x80000000u) {
        countDrop(bankChip(type), true);
        return true;
    }
    if (type < 0x40) {
        if (type == 0)
            ++bank0Blocks_;
        else
            otherBlocks_ = true;
        if (bankBytes_ + size > limits_.maxImage) {
            error = "data blocks larger than the converter's limit";
            return false;
        }
        bankBlocks_[type].push_back({ banks_[type].size(), size });
        banks_[type].insert(banks_[type].end(), data, data + size);
        bankBytes_ += size;
        blockList_.push_back({ at, uint8_t(type), banks_[type].size() });
        return true;
    }
    otherBlocks_ = true;
    if (type < 0x7F) {
        const int bank = type - 0x40;
        const size_t before = banks_[bank].size();
        if (!unpackBlock(data, size, bank, error))
            return false;
        bankBlocks_[bank].push_back({ before, banks_[bank].size() - before });
        blockList_.push_back({ at, uint8_t(bank), banks_[bank].size() });
        return true;
    }
    if (type == 0x7F) {
        readTable(data, size);
        return true;
    }
    countDrop(bankChip(type), false);
    return true;
}

bool Converter::scan(std::string& error)
{
    std::array<int, 255> streamChip;
    streamChip.fill(-1);
    bool seekSeen = false, pcmUsed = false, inBody = false, bodySeeked = false;
    size_t at = dataStart_;
    dataEnd_ = dataStart_;
    while (at < scanEnd_) {
        if (at == loopAt_)
            loopValid_ = inBody = true;
        Command c;
        if (!decode(at, c))
            break;
        if (c.kind == Kind::End)
            break;
        if (inBody && !bodySeeked && c.kind == Kind::Dac)
            bodyReadsPointer_ = true;
        if (inBody && c.kind == Kind::Seek)
            bodySeeked = true;
        const uint8_t* p = d_ + at;
        switch (c.kind) {
        case Kind::Drop:
            countDrop(c.chip, c.second);
            break;
        case Kind::OwnPcm:
        case Kind::Burst:
            ownPcm_ = true;
            break;
        case Kind::Keep:
            if (p[0] == 0x51)
                uses51_ = true;
            if (p[0] == 0x52 || p[0] == 0x53)
                uses52_ = true;
            break;
        case Kind::Block:
            if (pcmUsed && p[2] == 0)
                blockAfterPcm_ = true;
            if (!addBlock(at, error))
                return false;
            break;
        case Kind::Seek:
            seekSeen = pcmUsed = true;
            break;
        case Kind::Dac:
            if (!seekSeen)
                dacBeforeSeek_ = true;
            pcmUsed = true;
            break;
        case Kind::Stream: {
            anyStream_ = true;
            const int id = p[1];
            if (p[0] == 0x90 && id != 0xFF)
                streamChip[id] = p[2];
            if (id != 0xFF && streamChip[id] >= 0) {
                const int chip = streamChip[id] & 0x7F, second = streamChip[id] & 0x80;
                if (second || !onKorvel(chip))
                    countDrop(chip < ChipCount ? chip : Other, second != 0);
            }
            break;
        }
        default:
            break;
        }
        at += c.length;
    }
    dataEnd_ = at;
    if (at == loopAt_)
        loopValid_ = true;
    loopValid_ = loopValid_ && loopAt_ >= dataStart_;
    loops_ = loopValid_ && le32(d_ + VGM::LoopSamplesField) != 0;
    return true;
}

// --- emission ---

void Converter::flushWait()
{
    uint64_t w = pendingWait_;
    pendingWait_ = 0;
    if (!w)
        return;
    if (foldAt_ != npos) {
        const uint64_t f = std::min<uint64_t>(w, 15);
        (*cur_)[foldAt_] = uint8_t((*cur_)[foldAt_] | f);
        w -= f;
    }
    foldAt_ = npos;
    while (w) {
        if (w <= 16) {
            put(uint8_t(0x70 + w - 1));
            w = 0;
        } else if (w == 735 || w == 882) {
            put(w == 735 ? 0x62 : 0x63);
            w = 0;
        } else {
            const uint64_t chunk = std::min<uint64_t>(w, 0xFFFF);
            put(0x61);
            put(uint8_t(chunk));
            put(uint8_t(chunk >> 8));
            w -= chunk;
        }
    }
}

void Converter::startPass()
{
    endPass();
    chan_ = Chan::Unknown; // the loop may come back here from anywhere
    ++commands_; // and a burst never runs on over the loop point
    for (uint8_t id : st_.active)
        st_.streams[id].rebase();
}

void Converter::emitDac(uint64_t position, uint8_t value, bool sequential)
{
    beginCommand();
    const size_t bankSize = bank0OnDevice_ ? banks_[0].size() : 0;
    if (!ownPcm_ && position < bankSize && (sequential || (chan_ == Chan::At && chanPos_ == position))) {
        if (!(chan_ == Chan::At && chanPos_ == position)) {
            put(0xE0);
            put32(uint32_t(position));
        }
        chan_ = Chan::At;
        chanPos_ = position + 1;
        foldAt_ = cur_->size();
        put(0x80);
        return;
    }
    put(0x52);
    put(0x2A);
    put(value);
}

void Converter::emitWrite(const Stream& s, uint8_t value)
{
    switch (s.chip) {
    case SN76489:
        beginCommand();
        put(0x50);
        put(s.reg & 0x80 ? uint8_t(s.reg | (value & 0x0F)) : value);
        break;
    case YM2413:
        beginCommand();
        put(0x51);
        put(s.reg);
        put(value);
        break;
    case AY8910:
        beginCommand();
        put(0xA0);
        put(s.reg);
        put(value);
        break;
    case YM2612:
        if (s.port == 0 && s.reg == 0x2A) {
            if (gather_ && s.bank == 0 && s.run < 0)
                bank0Readers_ = true; // a write no copy stands for
            emitDac(s.bank == 0 ? uint64_t(s.pos) : uint64_t(-1), value, s.step == 1 && !s.reverse);
        } else {
            beginCommand();
            put(s.port & 1 ? 0x53 : 0x52);
            put(s.reg);
            put(value);
        }
        break;
    default:
        break;
    }
}

// Where the stream's next write reads, after a loop to the bank's end has started it over; false
// when it has run out of its bank, which stops it.
bool Converter::inBank(Stream& s) const
{
    const size_t size = s.bank < 0x40 ? st_.visible[s.bank] : 0;
    if (s.pos < 0 || uint64_t(s.pos) >= size) {
        // Playing to the end of the bank and looping starts over; any other run out stops.
        if (s.toEnd && s.loop) {
            s.pos = s.startPos;
            s.run = NoRun;
        }
        if (s.pos < 0 || uint64_t(s.pos) >= size)
            return false;
    }
    return true;
}

// Moves the stream on past one write; false when that was its last.
bool Converter::pastWrite(Stream& s) const
{
    s.pos += s.reverse ? -int64_t(s.step) : int64_t(s.step);
    if (!s.toEnd && --s.left == 0) {
        if (!s.loop)
            return false;
        s.left = s.count;
        s.pos = s.startPos;
        s.run = NoRun;
    }
    ++s.j;
    if (s.j >= (uint64_t(1) << 20))
        s.rebase();
    s.computeDue();
    return true;
}

// Writes to the DAC that a held copy can stand for: at most one a tick, so each tick's value is
// one write's, in a file that plays none of the device's own PCM.
bool Converter::toDac(const Stream& s) const
{
    return !ownPcm_ && s.chip == YM2612 && s.port == 0 && s.reg == 0x2A && s.bank < 0x40 && s.freq <= VgmRate;
}

void Converter::beginRun(Stream& s)
{
    s.runStart = s.due;
    s.runWrites = 0;
    s.run = Unkeyed;
    const RunKey key { s.bank, s.step, s.reverse, s.pos, s.freq, (s.rem + s.j * VgmRate) % s.freq };
    const auto it = runIds_.find(key);
    if (it != runIds_.end()) {
        s.run = it->second;
    } else if (runs_.size() < MaxRunKeys) {
        RunInfo r;
        r.key = key;
        r.inBank0 = key.bank == 0 && key.freq == VgmRate && key.step == 1 && !key.reverse;
        s.run = int32_t(runs_.size());
        runIds_.emplace(key, s.run);
        runs_.push_back(r);
    }
}

// What the first emission learns from n writes of a run in one command.
void Converter::noteWrites(Stream& s, uint64_t n, size_t bytesBefore)
{
    if (s.run < 0)
        return;
    RunInfo& r = runs_[size_t(s.run)];
    // Its own write is the one command since the last: the burst would run on.
    const bool newSegment = s.runWrites == 0 || s.lastCommand + 1 != commands_;
    const uint64_t bytes = emitted() - bytesBefore;
    // A segment costs a burst, or its own writes while they cost less.
    const uint64_t before = newSegment ? 0 : s.segmentBytes;
    s.segmentBytes = before + bytes;
    const uint64_t withCopy
        = std::min(BurstBytes + SeekBytes, s.segmentBytes) - std::min(BurstBytes + SeekBytes, before);
    r.writes += n;
    s.runWrites += n;
    r.longest = std::max(r.longest, s.runWrites);
    r.bytes += bytes;
    r.withCopy += withCopy;
    s.lastCommand = commands_;
    // The open second's share.
    if (r.window != window_) {
        r.window = window_;
        r.entry = windowRuns_.size();
        windowRuns_.push_back({ 0, uint32_t(s.run), 0, 0 });
    }
    windowRuns_[r.entry].bytes += bytes;
    windowRuns_[r.entry].withCopy += withCopy;
}

void Converter::closeWindow()
{
    if (gather_ && emitted() - windowBytes_ > StreamBudget
        && budgetEntries_.size() + windowRuns_.size() <= MaxBudgetEntries) {
        for (BudgetEntry& e : windowRuns_) {
            e.second = uint32_t(budgetSeconds_.size());
            budgetEntries_.push_back(e);
        }
        budgetSeconds_.push_back(emitted() - windowBytes_);
    }
    windowRuns_.clear();
}

void Converter::writeStream(Stream& s)
{
    if (!inBank(s)) {
        stopStream(int(&s - st_.streams.data()));
        return;
    }
    if (s.run == NoRun && toDac(s))
        beginRun(s);
    const size_t before = emitted();
    emitWrite(s, banks_[s.bank][size_t(s.pos)]);
    if (gather_)
        noteWrites(s, 1, before);
    if (emitted() > limits_.maxImage)
        tooLarge_ = true;
    if (!pastWrite(s))
        stopStream(int(&s - st_.streams.data()));
}

void Converter::advance(uint64_t ticks)
{
    const uint64_t target = now_ + ticks;
    while (!st_.active.empty() && !tooLarge_) {
        uint64_t best = UINT64_MAX;
        for (uint8_t id : st_.active)
            best = std::min(best, st_.streams[id].due);
        if (best >= target)
            break;
        if (best > now_) {
            pendingWait_ += best - now_;
            now_ = best;
            noteTime();
        }
        if (copies_ ? playCopy(target) : st_.active.size() == 1 && burst(st_.streams[st_.active[0]], target))
            continue;
        // Every stream due now, in the order of their ids. The list shrinks as streams stop.
        for (size_t i = 0; i < st_.active.size(); ++i) {
            Stream& s = st_.streams[st_.active[i]];
            while (s.playing && s.due <= now_ && !tooLarge_) {
                const size_t before = st_.active.size();
                writeStream(s);
                if (st_.active.size() != before) {
                    --i;
                    break;
                }
            }
        }
        if (emitted() > limits_.maxImage)
            tooLarge_ = true;
    }
    pendingWait_ += target - now_;
    now_ = target;
    noteTime();
}

bool Converter::burst(Stream& s, uint64_t target)
{
    // A stream of one write a tick, forward through bank 00, alone: the device's burst from its
    // PCM channel plays the same bytes at the same ticks for 5 bytes in place of one a write.
    const int minimum = 8;
    if (ownPcm_ || s.freq != VgmRate || s.due != now_ || s.chip != YM2612 || s.port != 0 || s.reg != 0x2A
        || s.bank != 0 || s.step != 1 || s.reverse || s.pos < 0 || uint64_t(s.pos) >= st_.visible[0])
        return false;
    uint64_t n = std::min<uint64_t>(target - now_, st_.visible[0] - uint64_t(s.pos));
    if (!s.toEnd)
        n = std::min(n, s.left);
    n = std::min<uint64_t>(n, 0x7FFFFFFF);
    if (n < uint64_t(minimum))
        return false;
    if (s.run == NoRun && toDac(s))
        beginRun(s);
    const size_t before = emitted();
    beginCommand();
    if (!(chan_ == Chan::At && chanPos_ == uint64_t(s.pos))) {
        put(0xE0);
        put32(uint32_t(s.pos));
    }
    put(0x96);
    put32(uint32_t(n));
    if (gather_)
        noteWrites(s, n, before);
    chan_ = Chan::At;
    chanPos_ = uint64_t(s.pos) + n;
    s.pos += int64_t(n);
    now_ += n; // the burst takes its ticks itself
    s.j += n;
    s.rebase();
    if (!s.toEnd && (s.left -= n) == 0) {
        if (!s.loop) {
            stopStream(int(&s - st_.streams.data()));
            return true;
        }
        s.left = s.count;
        s.pos = s.startPos;
        s.run = NoRun;
    }
    s.computeDue();
    return true;
}

// At a tick where writes are due: when the last of them to the DAC is a run's with a held copy,
// the other writes go first and a burst of the copy plays the run's writes up to the next command
// of anything else (or the run's last write), where that costs the link less than the writes.
// Each tick of the burst gives the DAC the value of the run's last write at or before it, which
// is the value the DAC holds there anyway, as nothing else writes it before the burst ends.
bool Converter::playCopy(uint64_t target)
{
    Stream* c = nullptr;
    for (uint8_t id : st_.active) {
        Stream& s = st_.streams[id];
        if (s.due == now_ && s.chip == YM2612 && s.port == 0 && (s.reg == 0x2A || s.reg == 0x2B))
            c = &s; // writes to the DAC go in the order of the ids: the last one's value stays
    }
    if (!c || !toDac(*c) || !inBank(*c))
        return false;
    if (c->run == NoRun)
        beginRun(*c);
    if (c->run < 0 || runs_[size_t(c->run)].copyAt == npos)
        return false;
    const RunInfo& r = runs_[size_t(c->run)];
    if (now_ - c->runStart >= r.copyTicks)
        return false;

    // The other writes of this tick are commands the burst would hold back: they go first.
    for (size_t i = 0; i < st_.active.size() && !tooLarge_; ++i) {
        Stream& s = st_.streams[st_.active[i]];
        while (&s != c && s.playing && s.due <= now_ && !tooLarge_) {
            const size_t before = st_.active.size();
            writeStream(s);
            if (st_.active.size() != before) {
                --i;
                break;
            }
        }
    }
    if (tooLarge_)
        return false;
    uint64_t limit = std::min(target, c->runStart + r.copyTicks);
    for (uint8_t id : st_.active)
        if (&st_.streams[id] != c)
            limit = std::min(limit, st_.streams[id].due);

    // The run's writes before the limit; the burst ends at the limit, or after the run's last.
    Stream probe = *c;
    uint64_t writes = 0, last = now_;
    bool runsOn = true;
    while (probe.due < limit) {
        last = probe.due;
        ++writes;
        if (!pastWrite(probe) || probe.run != c->run || !inBank(probe) || probe.run != c->run) {
            runsOn = false;
            break;
        }
    }
    const uint64_t end = runsOn ? limit : last + 1;
    const uint64_t at = r.copyAt + (now_ - c->runStart);
    const bool seek = !(chan_ == Chan::At && chanPos_ == at);
    // What the writes would cost as commands of their own: 80 (after an E0) reading bank 00 in
    // order, else 52 2A and the value; a wait between them when they lie too far apart to fold.
    const bool fromBank = bank0OnDevice_ && c->bank == 0 && c->step == 1 && !c->reverse;
    const uint64_t each = fromBank ? 1 + (VgmRate / c->freq > 15) : 4;
    const bool ownSeek = fromBank && !(chan_ == Chan::At && chanPos_ == uint64_t(c->pos));
    if (BurstBytes + (seek ? SeekBytes : 0) >= writes * each + (ownSeek ? SeekBytes : 0))
        return false;

    beginCommand();
    if (seek) {
        put(0xE0);
        put32(uint32_t(at));
    }
    put(0x96);
    put32(uint32_t(end - now_));
    chan_ = Chan::At;
    chanPos_ = at + (end - now_);
    // The stream moves on as its writes would move it.
    for (uint64_t k = 0; k < writes; ++k) {
        if (!pastWrite(*c)) {
            stopStream(int(c - st_.streams.data()));
            break;
        }
    }
    now_ = end; // the burst takes its ticks itself
    noteTime();
    if (emitted() > limits_.maxImage)
        tooLarge_ = true;
    return true;
}

void Converter::burst(uint64_t ticks)
{
    // The device plays a burst to its end before the next command: writes due meanwhile follow it.
    const uint64_t target = now_ + ticks;
    for (size_t i = 0; i < st_.active.size() && !tooLarge_; ++i) {
        Stream& s = st_.streams[st_.active[i]];
        while (s.playing && s.due < target && !tooLarge_) {
            const size_t before = st_.active.size();
            writeStream(s);
            tooLarge_ = emitted() > limits_.maxImage;
            if (st_.active.size() != before) {
                --i;
                break;
            }
        }
    }
    now_ = target;
    noteTime();
}

void Converter::fileDac(unsigned wait)
{
    if (ownPcm_) {
        beginCommand();
        foldAt_ = cur_->size();
        put(0x80);
    } else {
        const uint64_t p = st_.pointer++;
        const size_t bankSize = banks_[0].size();
        beginCommand();
        const bool inBank = p < bankSize;
        if (inBank && gather_)
            bank0Readers_ = true;
        if (inBank && !bank0OnDevice_) {
            // Bank 00 stays off the device: its byte itself.
            put(0x52);
            put(0x2A);
            put(banks_[0][size_t(p)]);
            advance(wait);
            return;
        }
        // A channel at the device bank's end reads as stopped; held copies may follow bank 00.
        const bool seek = inBank ? !(chan_ == Chan::At && chanPos_ == p)
                                 : (chan_ == Chan::Unknown || (chan_ == Chan::At && chanPos_ < deviceBank_));
        if (seek) {
            put(0xE0);
            put32(inBank ? uint32_t(p) : 0xFFFFFFFF); // past the bank: stopped, wherever it points
        }
        if (inBank) {
            chan_ = Chan::At;
            chanPos_ = p + 1;
        } else {
            chan_ = Chan::Stopped; // reading past the bank stops the channel: it sends the centre
        }
        foldAt_ = cur_->size();
        put(0x80);
    }
    advance(wait);
}

void Converter::stopStream(int id)
{
    Stream& s = st_.streams[size_t(id)];
    s.run = NoRun;
    if (!s.playing)
        return;
    s.playing = false;
    st_.active.erase(std::find(st_.active.begin(), st_.active.end(), uint8_t(id)));
}

void Converter::startStream(Stream& s, int64_t pos, bool toEnd, uint64_t count, bool reverse, bool loop)
{
    const int id = int(&s - st_.streams.data());
    stopStream(id);
    s.pos = s.startPos = pos;
    // Started before its set-up, on no bank, without a rate or aimed at a chip the device lacks:
    // the stream stays quiet.
    if (!s.audible() || !s.hasData || s.bank >= 0x40 || s.freq == 0 || (!toEnd && count == 0))
        return;
    s.toEnd = toEnd;
    s.count = s.left = count;
    s.reverse = reverse;
    s.loop = loop;
    s.tbase = now_;
    s.rem = 0;
    s.j = 0;
    s.computeDue();
    s.playing = true;
    st_.active.insert(std::upper_bound(st_.active.begin(), st_.active.end(), uint8_t(id)), uint8_t(id));
}

void Converter::streamCommand(const uint8_t* p)
{
    const int id = p[1];
    if (p[0] == 0x94) {
        if (id == 0xFF) {
            while (!st_.active.empty())
                stopStream(st_.active.back());
        } else {
            stopStream(id);
        }
        return;
    }
    if (id == 0xFF)
        return;
    Stream& s = st_.streams[size_t(id)];
    s.run = NoRun; // a new set-up, rate, start or position: the writes from here are another run
    switch (p[0]) {
    case 0x90:
        s.setUp = true;
        s.chip = p[2];
        s.port = p[3];
        s.reg = p[4];
        if (!s.audible())
            stopStream(id);
        break;
    case 0x91:
        s.hasData = true;
        s.bank = p[2];
        s.step = p[3];
        s.base = p[4];
        break;
    case 0x92:
        s.freq = le32(p + 2);
        if (s.playing) {
            if (s.freq == 0) {
                stopStream(id);
            } else {
                // The count starts anew from this tick and the next write.
                s.tbase = now_;
                s.rem = 0;
                s.j = 0;
                s.computeDue();
            }
        }
        break;
    case 0x93: {
        const uint32_t offset = le32(p + 2);
        const int mode = p[6];
        const uint32_t length = le32(p + 7);
        const int64_t pos = offset == 0xFFFFFFFF ? s.pos : int64_t(offset) + s.base;
        switch (mode & 0x0F) {
        case 0: // moves the position only; a playing stream goes on from there
            s.pos = pos;
            break;
        case 1:
            startStream(s, pos, false, length, mode & 0x10, mode & 0x80);
            break;
        case 2:
            startStream(s, pos, false, uint64_t(length) * s.freq / 1000, mode & 0x10, mode & 0x80);
            break;
        case 3:
            startStream(s, pos, true, 0, mode & 0x10, mode & 0x80);
            break;
        default:
            break;
        }
        break;
    }
    case 0x95: {
        const unsigned block = le16(p + 2);
        const int flags = p[4];
        if (!s.hasData || s.bank >= 0x40 || block >= st_.blocksSeen[s.bank]) {
            stopStream(id);
            break;
        }
        const auto [start, size] = bankBlocks_[s.bank][block];
        const uint64_t step = s.step ? s.step : 1;
        const uint64_t body = size > s.base ? size - s.base : 0;
        const uint64_t writes = (body + step - 1) / step;
        // Played whole: backwards it starts at the block's last byte.
        const bool reverse = flags & 0x10;
        const int64_t first = reverse ? int64_t(start + size) - 1 - s.base : int64_t(start) + s.base;
        startStream(s, first, false, writes, reverse, flags & 0x01);
        break;
    }
    default:
        break;
    }
}

void Converter::seeBlock(size_t at)
{
    if (st_.nextBlock < blockList_.size() && blockList_[st_.nextBlock].fileOffset == at) {
        const BlockEntry& e = blockList_[st_.nextBlock++];
        st_.visible[e.bank] = e.end;
        ++st_.blocksSeen[e.bank];
    }
}

bool Converter::emitRange(size_t from, size_t to)
{
    size_t at = from;
    while (at < dataEnd_ && at != to && !tooLarge_) {
        Command c;
        if (!decode(at, c) || c.kind == Kind::End)
            break;
        const uint8_t* p = d_ + at;
        switch (c.kind) {
        case Kind::Wait:
            advance(c.wait);
            break;
        case Kind::Keep:
        case Kind::OwnPcm:
            copy(at, c.length);
            break;
        case Kind::Burst:
            copy(at, c.length);
            burst(c.wait);
            break;
        case Kind::Block:
            seeBlock(at);
            // Only a file that plays the device's own PCM keeps its blocks where they stand.
            if (ownPcm_ && p[2] < 0x40 && !(p[6] & 0x80))
                copy(at, c.length);
            break;
        case Kind::Seek:
            if (ownPcm_)
                copy(at, c.length);
            else
                st_.pointer = le32(p + 1);
            break;
        case Kind::Dac:
            fileDac(unsigned(c.wait));
            break;
        case Kind::Stream:
            streamCommand(p);
            break;
        default:
            break;
        }
        if (emitted() > limits_.maxImage)
            tooLarge_ = true;
        at += c.length;
    }
    return !tooLarge_;
}

std::vector<int64_t> Converter::canonical() const
{
    std::vector<int64_t> v;
    v.push_back(bodyReadsPointer_ ? int64_t(st_.pointer) : 0);
    v.push_back(int64_t(st_.nextBlock));
    for (const Stream& s : st_.streams) {
        v.insert(v.end(),
            { s.setUp, s.chip, s.port, s.reg, s.hasData, s.bank, s.step, s.base, s.freq, s.playing, s.pos });
        if (s.playing) {
            // When the next writes fall, relative to now (the streams were rebased).
            v.insert(v.end(),
                { s.reverse, s.loop, s.toEnd, s.startPos, int64_t(s.count), int64_t(s.left),
                    int64_t(s.tbase - now_), int64_t(s.rem) });
        }
    }
    return v;
}

std::vector<uint8_t> Converter::buildHeader(size_t headerSize) const
{
    std::vector<uint8_t> h(headerSize, 0);
    std::copy(d_, d_ + std::min(headerSize, dataStart_), h.begin());
    uint32_t version = version_;
    if (version < 0x110) {
        // One shared FM clock: give it to the chips the commands address.
        const uint32_t fm = le32(d_ + VGM::Ym2413ClockField); // the YM2413's field before 1.10
        set32(h, VGM::Ym2413ClockField, uses51_ ? fm : 0);
        set32(h, VGM::Ym2612ClockField, uses52_ ? fm : 0);
        h[0x28] = 0x09;
        h[0x29] = 0x00;
        h[0x2A] = 16;
        h[0x2B] = 0;
    }
    if (version < 0x150)
        version = 0x150;
    set32(h, VGM::VersionField, version);
    set32(h, VGM::DataOffsetField, uint32_t(headerSize - VGM::DataOffsetField));
    for (int c = 0; c < ChipCount; ++c) {
        const size_t at = chipFields[c].clock;
        if (at + 4 > headerSize)
            continue;
        if (onKorvel(c))
            set32(h, at, le32(h.data() + at) & 0x3FFFFFFF);
        else
            set32(h, at, 0);
    }
    // Settings of chips the device lacks, and the extra header of second chips.
    std::fill(h.begin() + 0x38, h.begin() + 0x40, 0);
    if (headerSize > 0x7B)
        h[0x7A] = h[0x7B] = 0;
    if (headerSize > 0x80)
        std::fill(h.begin() + 0x80, h.end(), 0);
    return h;
}

// The intro and the passes of the loop, joined, with the end command.
bool Converter::emitAll(size_t& loopIndex, std::vector<uint8_t>& commands)
{
    loopIndex = npos; // in the command data after the bank block
    const size_t bodyFrom = loopValid_ ? loopAt_ : dataEnd_;
    cur_ = &intro_;
    bool fine = emitRange(dataStart_, bodyFrom);
    endPass();
    int passes = 0;
    if (fine && loopValid_) {
        passes = 1;
        std::array<std::vector<int64_t>, 3> state;
        for (int i = 0; i < 3 && fine; ++i) {
            startPass();
            state[i] = canonical();
            if (i > 0 && state[i] == state[i - 1])
                break; // the pass before plays alike from here on
            if (i > 0 && !loops_)
                break; // no loop to carry on into
            cur_ = &pass_[i];
            fine = emitRange(loopAt_, dataEnd_);
            endPass();
            passes = i + 1;
        }
        // Passes that came out alike need not be kept twice: the loop plays the first of them.
        while (passes > 1 && pass_[passes - 1] == pass_[passes - 2])
            --passes;
    }
    closeWindow();
    commands = std::move(intro_);
    for (int i = 0; i < passes; ++i) {
        if (i == passes - 1)
            loopIndex = commands.size();
        commands.insert(commands.end(), pass_[i].begin(), pass_[i].end());
    }
    cur_ = &commands;
    flushWait();
    put(0x66);
    return fine;
}

void Converter::resetEmission()
{
    st_ = PlayState();
    now_ = pendingWait_ = 0;
    foldAt_ = npos;
    chan_ = Chan::Unknown;
    chanPos_ = 0;
    intro_.clear();
    for (auto& pass : pass_)
        pass.clear();
    cur_ = &intro_;
    tooLarge_ = false;
    commands_ = window_ = 0;
    windowBytes_ = 0;
    windowRuns_.clear();
}

// Which runs play from held copies, and whether bank 00 still goes to the device. True when that
// changes the image: then the caller emits it anew.
bool Converter::chooseCopies(uint64_t streamBytes)
{
    const size_t bank0 = banks_[0].size();
    const uint64_t ownUpload = bank0 ? 7 + bank0 : 0;
    const uint64_t uploadLimit = std::max(MaxUploadSeconds * KorvelLinkBytesPerSecond, ownUpload);
    // The entries of each run, and of each second (which come in order, one second after another).
    std::vector<std::vector<size_t>> entriesOf(runs_.size());
    std::vector<size_t> firstOf(budgetSeconds_.size() + 1, budgetEntries_.size());
    for (size_t e = budgetEntries_.size(); e-- > 0;) {
        entriesOf[budgetEntries_[e].run].push_back(e);
        firstOf[budgetEntries_[e].second] = e;
    }
    for (size_t w = budgetSeconds_.size(); w-- > 0;)
        firstOf[w] = std::min(firstOf[w], firstOf[w + 1]);
    // What a copy saves in one second over the budget.
    auto relief = [&](const BudgetEntry& e) { return e.bytes - e.withCopy; };

    struct Plan {
        bool bank0 = true;
        bool feasible = true;
        std::vector<char> chosen;
        uint64_t bank = 0; // bytes of the device's bank
        size_t over = 0; // seconds still over the budget
        uint64_t link = 0; // bytes over the link in all
    };
    auto makePlan = [&](bool withBank0) {
        Plan p;
        p.bank0 = withBank0;
        p.chosen.assign(runs_.size(), 0);
        p.bank = withBank0 ? bank0 : 0;
        std::vector<uint64_t> est = budgetSeconds_;
        auto upload = [&](size_t i) { return withBank0 && runs_[i].inBank0 ? 0 : runs_[i].length(); };
        auto take = [&](size_t i) {
            if (p.chosen[i])
                return true;
            const uint64_t bank = p.bank + upload(i);
            if (bank > MaxBankBytes || 7 + bank > uploadLimit)
                return false;
            p.bank = bank;
            p.chosen[i] = 1;
            for (size_t e : entriesOf[i])
                est[budgetEntries_[e].second]
                    -= std::min(est[budgetEntries_[e].second], relief(budgetEntries_[e]));
            return true;
        };
        // What must be copied: without bank 00 on the device, every run that reads it; with it, the
        // runs it holds already, for free.
        for (size_t i = 0; i < runs_.size(); ++i)
            if (withBank0 ? runs_[i].inBank0 : runs_[i].key.bank == 0)
                p.feasible = take(i) && p.feasible;
        // Then the seconds over the budget, the busiest first, each by the runs that relieve it most.
        std::vector<size_t> seconds(est.size());
        for (size_t w = 0; w < seconds.size(); ++w)
            seconds[w] = w;
        std::sort(seconds.begin(), seconds.end(), [&](size_t a, size_t b) { return est[a] > est[b]; });
        std::vector<size_t> in;
        for (size_t w : seconds) {
            in.clear();
            for (size_t e = firstOf[w]; e < firstOf[w + 1]; ++e)
                if (!p.chosen[budgetEntries_[e].run])
                    in.push_back(e);
            std::sort(in.begin(), in.end(),
                [&](size_t a, size_t b) { return relief(budgetEntries_[a]) > relief(budgetEntries_[b]); });
            for (size_t e : in) {
                if (est[w] <= StreamBudget || relief(budgetEntries_[e]) == 0)
                    break;
                take(budgetEntries_[e].run);
            }
        }
        // Then every run whose writes cost the link more than its copy, the largest saving first.
        auto saving = [&](size_t i) {
            const uint64_t cost = runs_[i].withCopy + upload(i);
            return runs_[i].bytes > cost ? runs_[i].bytes - cost : 0;
        };
        std::vector<size_t> order;
        for (size_t i = 0; i < runs_.size(); ++i)
            if (!p.chosen[i] && saving(i) > 0)
                order.push_back(i);
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return saving(a) > saving(b); });
        for (size_t i : order)
            take(i);

        p.over = size_t(std::count_if(est.begin(), est.end(), [](uint64_t b) { return b > StreamBudget; }));
        p.link = (p.bank ? 7 + p.bank : 0) + streamBytes;
        for (size_t i = 0; i < runs_.size(); ++i)
            if (p.chosen[i])
                p.link -= std::min(p.link, runs_[i].bytes - runs_[i].withCopy);
        return p;
    };

    Plan best = makePlan(true);
    if (bank0 && !bank0Readers_) {
        const Plan without = makePlan(false);
        if (without.feasible && std::tie(without.over, without.link) < std::tie(best.over, best.link))
            best = without;
    }
    bool uploaded = !best.bank0;
    for (size_t i = 0; i < runs_.size(); ++i)
        uploaded = uploaded || (best.chosen[i] && !runs_[i].inBank0);
    if (!uploaded)
        return false; // as the first emission made it

    bank0OnDevice_ = best.bank0;
    size_t at = bank0OnDevice_ ? bank0 : 0;
    for (size_t i = 0; i < runs_.size(); ++i) {
        RunInfo& r = runs_[i];
        if (!best.chosen[i])
            continue;
        r.copyTicks = r.length();
        if (bank0OnDevice_ && r.inBank0) {
            r.copyAt = size_t(r.key.start);
        } else {
            r.copyAt = at;
            at += r.copyTicks;
        }
    }
    deviceBank_ = at;
    return true;
}

// The run's writes held at one sample a tick, each until the next.
std::vector<uint8_t> Converter::copyBytes(const RunInfo& r) const
{
    std::vector<uint8_t> out(r.copyTicks);
    const std::vector<uint8_t>& bank = banks_[r.key.bank];
    const int64_t step = r.key.reverse ? -int64_t(r.key.step) : int64_t(r.key.step);
    for (uint64_t i = 0; i < r.longest; ++i) {
        const uint64_t from = r.offset(i), to = i + 1 < r.longest ? r.offset(i + 1) : r.copyTicks;
        std::fill(
            out.begin() + long(from), out.begin() + long(to), bank[size_t(r.key.start + int64_t(i) * step)]);
    }
    return out;
}

bool Converter::run(VgmConversion& result)
{
    readHeader();
    std::string error;
    if (!scan(error)) {
        result.error = error;
        return true;
    }
    const bool needs = anyDrop_ || anyStream_ || damagedBlock_
        || (!ownPcm_ && (otherBlocks_ || bank0Blocks_ > 1 || blockAfterPcm_ || dacBeforeSeek_));
    if (!needs)
        return false;

    // First as every stream write its own command; then, where held copies cost the link less,
    // with those.
    gather_ = limits_.heldCopies && !ownPcm_ && anyStream_;
    deviceBank_ = banks_[0].size();
    size_t loopIndex = npos;
    std::vector<uint8_t> commands;
    bool fine = emitAll(loopIndex, commands);
    if (fine && gather_ && chooseCopies(commands.size())) {
        gather_ = false;
        copies_ = true;
        resetEmission();
        fine = emitAll(loopIndex, commands);
    }

    // The one bank the device keeps: ahead of every command, so E0 offsets stay valid.
    std::vector<uint8_t> bankBlock;
    if (!ownPcm_ && deviceBank_) {
        bankBlock = { 0x67, 0x66, 0x00 };
        bankBlock.resize(7);
        set32(bankBlock, 3, uint32_t(deviceBank_));
        if (bank0OnDevice_)
            bankBlock.insert(bankBlock.end(), banks_[0].begin(), banks_[0].end());
        for (const RunInfo& r : runs_)
            if (r.copyAt != npos && !(bank0OnDevice_ && r.inBank0)) {
                const std::vector<uint8_t> copy = copyBytes(r);
                bankBlock.insert(bankBlock.end(), copy.begin(), copy.end());
            }
    }
    if (!fine || commands.size() + bankBlock.size() + gd3Size_ + 0x100 > limits_.maxImage) {
        result.error = "the converted image would be larger than the converter's limit";
        return true;
    }

    const size_t headerSize = std::clamp<size_t>(dataStart_, 0x40, 0x100);
    std::vector<uint8_t> image = buildHeader(headerSize);
    image.insert(image.end(), bankBlock.begin(), bankBlock.end());
    const size_t commandsAt = image.size();
    image.insert(image.end(), commands.begin(), commands.end());
    set32(image, VGM::LoopOffsetField,
        loopIndex != npos ? uint32_t(commandsAt + loopIndex - VGM::LoopOffsetField) : 0);
    if (gd3Size_) {
        set32(image, VGM::Gd3Field, uint32_t(image.size() - VGM::Gd3Field));
        image.insert(image.end(), d_ + gd3At_, d_ + gd3At_ + gd3Size_);
    } else {
        set32(image, VGM::Gd3Field, 0);
    }
    set32(image, VGM::EofField, uint32_t(image.size() - VGM::EofField));
    result.image = std::move(image);

    for (int key : dropOrder_) {
        const int chip = key / 2, second = key % 2;
        const uint64_t n = drops_[chip][second];
        const std::string name = chip < ChipCount ? chipFields[chip].name : "other chips";
        if (second)
            result.dropped.push_back("second " + name + " left out");
        else
            result.dropped.push_back(name + ": not on the Korvel, " + std::to_string(n)
                + (n == 1 ? " command" : " commands") + " left out");
    }
    if (damagedBlock_)
        result.dropped.push_back("a damaged compressed data block: unpacked as far as it goes");
    return true;
}

VgmCommandSpan Converter::span()
{
    readHeader();
    VgmCommandSpan s;
    for (size_t at = dataStart_; at < scanEnd_;) {
        Command c;
        if (!decode(at, c))
            break; // cut off by the end of the bytes
        if (c.kind == Kind::End) {
            s.ended = true;
            break;
        }
        s.samples += c.wait;
        at += c.length;
    }
    return s;
}

} // namespace

VgmCommandSpan vgmCommandSpan(const uint8_t* data, size_t size)
{
    if (size <= 0x40 || std::memcmp(data, "Vgm ", 4))
        return {};
    return Converter(data, size, {}).span();
}

DialectCommand dialectCommand(const uint8_t* p, size_t left)
{
    const uint8_t op = p[0];
    auto command = [](uint64_t length, uint64_t ticks = 0) { return DialectCommand { length, ticks }; };
    switch (op) {
    case 0x61:
        return command(3, left >= 3 ? VGM::le16(p + 1) : 0);
    case 0x62:
        return command(1, 735);
    case 0x63:
        return command(1, 882);
    case 0x64:
        return command(2, left >= 2 ? p[1] : 0);
    case 0x67:
        return command(left >= 7 ? 7 + uint64_t(VGM::le32(p + 3)) : 7);
    case 0x96: {
        const uint32_t n = left >= 5 ? VGM::le32(p + 1) : 0;
        return command(5, n <= 0x7FFFFFFF ? n : 0); // a negative count plays nothing
    }
    case 0x97:
        return left >= 6 ? command(6 + uint64_t(VGM::le32(p + 2)), 2 * uint64_t(VGM::le32(p + 2)))
                         : command(6);
    default:
        break;
    }
    switch (op >> 4) {
    case 0x7:
        return command(1, (op & 0x0F) + 1u);
    case 0x8:
        return command(1, op & 0x0Fu);
    case 0x3:
    case 0x4: // 4F, the Game Gear stereo, too
        return command(2);
    case 0x5: // 50 the SN76489, the rest FM chips
        return command(op == 0x50 ? 2 : 3);
    case 0xA:
    case 0xB:
        return command(3);
    case 0xC:
        return command(4);
    case 0xD: // the PCM channels' length, offset and shift
        return command(3);
    case 0xE:
        return command(5);
    case 0xF:
        return command(2);
    default:
        return command(1);
    }
}

LinkFigures linkFigures(const uint8_t* image, size_t size)
{
    LinkFigures f;
    if (size < 0x38)
        return f;
    // Where the stream player finds the commands: the data offset (no version check), the leading
    // data block, the tag's start as their end.
    const uint64_t start
        = std::min<uint64_t>(VGM::DataOffsetField + uint64_t(VGM::le32(image + VGM::DataOffsetField)), size);
    uint64_t from = start;
    if (from + 7 <= size && image[from] == 0x67) {
        const uint64_t block = std::min<uint64_t>(7 + uint64_t(VGM::le32(image + from + 3)), size - from);
        f.uploadBytes = uint32_t(std::min<uint64_t>(block, UINT32_MAX));
        from += block;
    }
    const uint32_t gd3 = VGM::le32(image + VGM::Gd3Field);
    const uint64_t tagAt = VGM::Gd3Field + uint64_t(gd3);
    const uint64_t to = gd3 && tagAt >= from && tagAt <= size ? tagAt : size;
    const uint64_t total = VGM::le32(image + VGM::TotalSamplesField);
    const uint64_t loopSamples = VGM::le32(image + VGM::LoopSamplesField);
    const uint32_t loopField = VGM::le32(image + VGM::LoopOffsetField);
    const uint64_t loopAt = VGM::LoopOffsetField + uint64_t(loopField);
    const bool loops = loopField && loopSamples <= total && loopAt >= from && loopAt < to;

    // The device takes each command as its tick comes: its bytes count in that second; the data
    // of an inline burst as it plays, a byte every 2 ticks.
    uint64_t t = 0, bytes = 0, window = 0, windowBytes = 0, peak = 0;
    auto count = [&](uint64_t tick, uint64_t n) {
        if (tick / VgmRate != window) {
            peak = std::max(peak, windowBytes);
            window = tick / VgmRate;
            windowBytes = 0;
        }
        windowBytes += n;
        bytes += n;
    };
    auto walk = [&](uint64_t at) {
        while (at < to && (total == 0 || t < total)) {
            const DialectCommand c = dialectCommand(image + at, size_t(to - at));
            const uint64_t length = std::min<uint64_t>(c.length, to - at);
            const uint64_t data = image[at] == 0x97 && length > 6 ? length - 6 : 0;
            count(t, length - data);
            for (uint64_t i = 0; i < data;) {
                // The bytes up to the end of the second that byte i plays in.
                const uint64_t secondEnd = ((t + 2 * i) / VgmRate + 1) * VgmRate;
                const uint64_t next = std::min(data, (secondEnd - t + 1) / 2);
                count(t + 2 * i, next - i);
                i = next;
            }
            t += c.ticks;
            at += length;
        }
    };
    walk(from);
    if (loops && total) {
        // The loop plays on for the rest of the track's length: walked once more at most, the
        // passes after that repeat its bytes.
        const uint64_t passStart = t, passBytes = bytes;
        walk(loopAt);
        const uint64_t passTicks = t - passStart;
        if (t < total && passTicks) {
            const uint64_t passes = (total - t) / passTicks;
            bytes += passes * (bytes - passBytes);
            t += passes * passTicks;
            walk(loopAt);
        }
    }
    peak = std::max(peak, windowBytes);
    const uint64_t ticks = total ? total : t;
    f.linkBytes = f.uploadBytes + bytes;
    f.peakByteRate = uint32_t(std::min<uint64_t>(peak, UINT32_MAX));
    f.averageByteRate = ticks ? uint32_t(std::min<uint64_t>(bytes * VgmRate / ticks, UINT32_MAX)) : 0;
    return f;
}

bool isGzip(const uint8_t* data, size_t size)
{
    return size >= 2 && data[0] == 0x1F && data[1] == 0x8B;
}

bool gunzip(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out, std::string& error)
{
    out.clear();
    z_stream z {};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
        error = "gzip data cannot be read (zlib)";
        return false;
    }
    const size_t chunk = 1 << 16;
    size_t at = 0;
    bool ended = false;
    int rc = Z_OK;
    while (true) {
        z.next_in = const_cast<Bytef*>(data + at);
        const size_t avail = std::min<size_t>(size - at, 1u << 30);
        z.avail_in = uInt(avail);
        const size_t before = out.size();
        if (before >= limit + 1) {
            rc = Z_MEM_ERROR;
            break;
        }
        const size_t room = std::min(chunk, limit + 1 - before);
        out.resize(before + room);
        z.next_out = out.data() + before;
        z.avail_out = uInt(room);
        rc = inflate(&z, Z_NO_FLUSH);
        out.resize(before + (room - z.avail_out));
        at += avail - z.avail_in;
        if (out.size() > limit) {
            rc = Z_MEM_ERROR;
            break;
        }
        if (rc == Z_STREAM_END) {
            ended = true;
            // Another member may follow; anything else after the end is ignored.
            if (size - at >= 2 && isGzip(data + at, size - at) && inflateReset(&z) == Z_OK) {
                ended = false;
                continue;
            }
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            break;
        if (rc == Z_BUF_ERROR && at >= size)
            break; // cut short
        if (at >= size && z.avail_out != 0)
            break;
    }
    inflateEnd(&z);
    if (out.size() > limit) {
        out.clear();
        error = "gzip data inflates to more than " + std::to_string(limit >> 20) + " MiB";
        return false;
    }
    if (!ended) {
        out.clear();
        error = rc == Z_DATA_ERROR || rc == Z_NEED_DICT ? "damaged gzip data" : "gzip data cut short";
        return false;
    }
    return true;
}

bool unpackVgm(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::string& error,
    const VgmConversionLimits& limits)
{
    if (isGzip(data, size))
        return gunzip(data, size, limits.maxInflated, out, error);
    out.assign(data, data + size);
    return true;
}

namespace {

VgmConversion convertImage(const uint8_t* data, size_t size, const VgmConversionLimits& limits)
{
    VgmConversion result;
    std::vector<uint8_t> inflated;
    const bool gz = isGzip(data, size);
    if (gz) {
        if (!gunzip(data, size, limits.maxInflated, inflated, result.error))
            return result;
        data = inflated.data();
        size = inflated.size();
    }
    // Not a VGM image: left to the device, which names what is wrong with it.
    const bool vgm = size > 0x40 && !std::memcmp(data, "Vgm ", 4);
    if (vgm) {
        Converter converter(data, size, limits);
        if (converter.run(result))
            return result;
    }
    if (gz) {
        result.image = std::move(inflated);
    } else {
        result.image.assign(data, data + size);
        result.unchanged = true;
    }
    return result;
}

} // namespace

VgmConversion convertVgm(const uint8_t* data, size_t size, const VgmConversionLimits& limits)
{
    VgmConversion result = convertImage(data, size, limits);
    if (result.ok()) {
        const LinkFigures f = linkFigures(result.image.data(), result.image.size());
        result.peakByteRate = f.peakByteRate;
        result.averageByteRate = f.averageByteRate;
        result.uploadBytes = f.uploadBytes;
        result.linkBytes = f.linkBytes;
    }
    return result;
}
