// The converter from the published VGM format into the device's dialect. Published files made with
// the builder must play sample for sample like dialect files written out by hand; files the device
// already plays come back byte for byte; hostile input ends in a clear error or a quiet drop.
#include "Analysis.h"
#include "Data_Reader.h"
#include "EngineRender.h"
#include "Music_Emu.h"
#include "SharedVgm.h"
#include "VGM.h"
#include "VgmBuilder.h"
#include "VgmConverter.h"
#include "krell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using analysis::firstDifference;
using vgmtest::Bytes;
using vgmtest::le32;
using vgmtest::renderImage;
using vgmtest::VgmBuilder;

namespace {

// Both clocks go into published and dialect headers alike, so a difference in sound can't come
// from the pitch of a chip.
const uint32_t Opn2Clock = 7670453;
const uint32_t PsgClock = 3579545;
const int MuteFmAndPsg = 0xBF; // FM 1..6 and the PSGs; the DAC stays

VgmConversion convert(const Bytes& in, const VgmConversionLimits& limits = {})
{
    return convertVgm(in, limits);
}

// A bank whose bytes all differ, so a write from the wrong place is heard.
Bytes ramp(size_t n, int from = 0x10, int step = 3)
{
    // The cast wraps at 256. With an odd step, such as the 3 and 5 used here, up to 256 bytes
    // still differ from each other; an even step would repeat sooner.
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(from + step * int(i));
    return b;
}

// Published and hand-written FM tracks both start from this header, which leaves the commands as
// the difference between them.
VgmBuilder fmFile()
{
    VgmBuilder b;
    b.sn76489(PsgClock).ym2612(Opn2Clock);
    return b;
}

// The hand-written side: DAC writes of the given values at the given ticks (counted from where
// the builder stands), then silence up to total ticks.
void dacWrites(VgmBuilder& b, const std::vector<std::pair<uint32_t, uint8_t>>& writes, uint32_t total)
{
    // The ticks must rise or stay equal, and total must not lie before the last one, because the
    // waits are unsigned differences. Two writes on one tick get a wait of 0 between them.
    uint32_t t = 0;
    for (const auto& [at, value] : writes) {
        b.wait(at - t);
        t = at;
        b.opn2(0, 0x2A, value);
    }
    b.wait(total - t);
}

// Write k of a stream started at 0 falls at floor(k * 44100 / freq).
uint32_t tickOf(uint64_t k, uint64_t freq)
{
    // The product is taken in 64 bits before the division, and the fraction is dropped. At 8000 Hz
    // write 1 falls at 5.5, so on tick 5, and write 2 at 11.025, on tick 11; rounding each from
    // the start keeps the error from adding up.
    return uint32_t(k * 44100 / freq);
}

// Converts the published file and renders both sides with the same length and mute. A fatal check
// here leaves this helper but not the calling test, so a loop over cases goes on to the next one.
// The conversion must report a change, or the published commands would have gone through
// unconverted.
void expectSameSound(const Bytes& published, const Bytes& dialect, long frames, int mute = 0)
{
    const VgmConversion c = convert(published);
    ASSERT_TRUE(c.ok()) << c.error;
    EXPECT_FALSE(c.unchanged);
    const std::vector<short> want = renderImage(dialect, frames, mute);
    EXPECT_FALSE(analysis::isFlat(want)) << "the reference is silent: the comparison proves nothing";
    EXPECT_EQ(firstDifference(renderImage(c.image, frames, mute), want), -1);
}

// --- DAC streams ---

struct StreamCase {
    // One stream start and the bank positions it must read. The test turns the positions into
    // timed writes itself, so the expected result doesn't depend on the converter's own
    // arithmetic.
    const char* name;
    uint32_t freq;
    // The base is added to the offset: offset 10 with base 1 and step 2 reads 11, 13, 15, 17 and
    // 19.
    uint8_t step, base;
    uint32_t offset;
    // The low bits choose what length means: 1 counts writes, 2 counts milliseconds, 3 plays to
    // the end of the bank and takes no length. 0x10 runs backwards and 0x80 repeats.
    uint8_t mode;
    uint32_t length;
    std::vector<int> positions; // bank positions written, in order
};

std::vector<int> range(int from, int to, int by = 1)
{
    // Both ends are included, and a negative step counts down: range(20, 13, -1) gives eight
    // positions. The step must not be 0, since the loop would not advance.
    std::vector<int> v;
    for (int i = from; by > 0 ? i <= to : i >= to; i += by)
        v.push_back(i);
    return v;
}

std::vector<int> cycle(int from, int period, int count)
{
    // The count is the number of writes, not of passes: cycle(60, 4, 40) gives 60, 61, 62, 63,
    // then 60 again, ten times over.
    std::vector<int> v;
    for (int k = 0; k < count; ++k)
        v.push_back(from + k % period);
    return v;
}

TEST(VgmConverter, StreamStartsPlayAsTimedDacWrites)
{
    const Bytes bank = ramp(64);
    const uint32_t before = 7, total = 400;
    // The expected positions follow from the 64-byte bank. Two milliseconds at 8000 Hz are 16
    // writes; from 50 to the end are 14. A loop at 4410 Hz writes every 10 ticks, so 40 writes
    // fill the 400 ticks. At 88200 Hz two writes share each tick, and both must come out in order.
    const StreamCase cases[] = {
        { "writes", 11025, 1, 0, 4, 0x01, 10, range(4, 13) },
        { "milliseconds", 8000, 1, 0, 0, 0x02, 2, range(0, 15) },
        { "to the end of the bank", 22050, 1, 0, 50, 0x03, 0, range(50, 63) },
        { "reverse", 11025, 1, 0, 20, 0x11, 8, range(20, 13, -1) },
        { "reverse to the start", 11025, 1, 0, 5, 0x13, 0, range(5, 0, -1) },
        { "step 2 from a step base", 11025, 2, 1, 10, 0x01, 5, range(11, 19, 2) },
        { "loop", 4410, 1, 0, 0, 0x81, 5, cycle(0, 5, 40) },
        { "loop to the end", 4410, 1, 0, 60, 0x83, 0, cycle(60, 4, 40) },
        { "a frequency above the tick rate", 88200, 1, 0, 0, 0x01, 12, range(0, 11) },
        { "one write a tick", 44100, 1, 0, 3, 0x01, 50, range(3, 52) },
        { "one write a tick, looping", 44100, 1, 0, 40, 0x83, 0, cycle(40, 24, 400) },
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        VgmBuilder pub = fmFile();
        pub.dataBlock(bank).opn2(0, 0x2B, 0x80);
        // Set-up names the target (chip 0x02, port 0, register 0x2A, the DAC data), then come the
        // bank with its step and base, then the rate. All three must be there before the start
        // command, which otherwise plays nothing.
        pub.streamSetup(0, 0x02, 0, 0x2A).streamData(0, 0x00, c.step, c.base).streamFreq(0, c.freq);
        // The start sits 7 ticks into the track, so write times that counted from the beginning of
        // the track would come out wrong.
        pub.wait(before).streamStart(0, c.offset, c.mode, c.length).wait(total).end();

        VgmBuilder hand = fmFile();
        hand.dataBlock(bank).opn2(0, 0x2B, 0x80).wait(before);
        std::vector<std::pair<uint32_t, uint8_t>> writes;
        for (size_t k = 0; k < c.positions.size(); ++k)
            writes.push_back({ tickOf(k, c.freq), bank[size_t(c.positions[k])] });
        // Each position becomes the bank byte at the tick of its write. The bank itself is the
        // same in both files, and both switch the DAC on before the first write.
        dacWrites(hand, writes, total);
        hand.end();
        expectSameSound(pub.build(), hand.build(), before + total + 20);
    }
}

TEST(VgmConverter, FastStartPlaysOneWholeBlockOfTheAppendedBank)
{
    // The first block takes positions 0 to 7 and the second 8 to 19, so a fast start of block 1
    // must stay inside 8 to 19 although it reads from the joined bank.
    const Bytes a = ramp(8, 0x20), b = ramp(12, 0x90, 5);
    Bytes bank = a;
    bank.insert(bank.end(), b.begin(), b.end());
    struct Case {
        const char* name;
        uint8_t flags;
        std::vector<int> positions;
        uint8_t step = 1;
    } cases[] = {
        { "forward", 0x00, range(8, 19) },
        { "reverse", 0x10, range(19, 8, -1) },
        { "loop", 0x01, cycle(8, 12, 30) },
        // 12 bytes in steps of 5: the third write reads the block's last bytes, then it stops.
        { "a step that does not divide the block", 0x00, { 8, 13, 18 }, 5 },
        { "reverse, a step that does not divide the block", 0x10, { 19, 14, 9 }, 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VgmBuilder pub = fmFile();
        pub.dataBlock(a).dataBlock(b).opn2(0, 0x2B, 0x80);
        pub.streamSetup(3, 0x02, 0, 0x2A).streamData(3, 0x00, c.step, 0).streamFreq(3, 11025);
        // The looping case would run on without the stop. The 30 ticks after it show that no write
        // follows.
        pub.streamFastStart(3, 1, c.flags).wait(120).streamStop(3).wait(30).end();

        VgmBuilder hand = fmFile();
        hand.dataBlock(bank).opn2(0, 0x2B, 0x80);
        std::vector<std::pair<uint32_t, uint8_t>> writes;
        // At 11025 Hz a write falls every 4 ticks, so the 30 looped writes lie on ticks 0 to 116.
        // One due on tick 120 would meet the stop and is not expected.
        for (size_t k = 0; k < c.positions.size() && tickOf(k, 11025) < 120; ++k)
            writes.push_back({ tickOf(k, 11025), bank[size_t(c.positions[k])] });
        dacWrites(hand, writes, 150);
        hand.end();
        expectSameSound(pub.build(), hand.build(), 170);
    }
}

TEST(VgmConverter, FrequencyChangeCountsAnewFromThatTick)
{
    const Bytes bank = ramp(32);
    VgmBuilder pub = fmFile();
    pub.dataBlock(bank).opn2(0, 0x2B, 0x80);
    pub.streamSetup(0, 0x02, 0, 0x2A).streamData(0, 0x00, 1, 0).streamFreq(0, 11025);
    pub.streamStart(0, 0, 0x01, 10).wait(10).streamFreq(0, 22050).wait(100).end();

    VgmBuilder hand = fmFile();
    hand.dataBlock(bank).opn2(0, 0x2B, 0x80);
    // The old rate gives ticks 0, 4 and 8. The change at tick 10 starts a new count there, so the
    // fourth write comes at once and the rest follow every 2 ticks. Keeping the old phase would
    // have put it on 12. The bank position and the remaining seven writes carry on.
    const uint32_t ticks[] = { 0, 4, 8, 10, 12, 14, 16, 18, 20, 22 };
    std::vector<std::pair<uint32_t, uint8_t>> writes;
    for (size_t k = 0; k < 10; ++k)
        writes.push_back({ ticks[k], bank[k] });
    dacWrites(hand, writes, 110);
    hand.end();
    expectSameSound(pub.build(), hand.build(), 130);
}

TEST(VgmConverter, StreamToThePsgWritesLatchedVolumes)
{
    const Bytes bank = { 0x00, 0x03, 0x07, 0x0B, 0x0F, 0x05 };
    VgmBuilder pub;
    // The tone of channel 2 is set first, because the stream changes just its volume and would
    // otherwise be heard on no chosen pitch.
    pub.sn76489(PsgClock).dataBlock(bank, 0x08).psg(0xC0).psg(0x08); // channel 2 tone
    // The register operand 0xD0 is the latch byte for the volume of channel 2. Each bank value
    // goes into its low four bits, so 0x03 is written as 0xD3 in a single byte.
    pub.streamSetup(1, 0x00, 0, 0xD0).streamData(1, 0x08, 1, 0).streamFreq(1, 2205);
    pub.streamStart(1, 0, 0x01, 6).wait(200).end();

    VgmBuilder hand;
    hand.sn76489(PsgClock).psg(0xC0).psg(0x08);
    // 2205 Hz is one write every 20 ticks. Six of them take 120 ticks, and the wait of 80 after
    // the loop brings this side to the same 200.
    for (size_t k = 0; k < bank.size(); ++k)
        hand.psg(uint8_t(0xD0 | bank[k])).wait(20);
    hand.wait(80).end();
    expectSameSound(pub.build(), hand.build(), 220);
}

TEST(VgmConverter, StreamAcrossTheLoopPointPlaysThreePassesAsPublished)
{
    // The stream is started in the intro and is still running at the loop point, so the passes
    // differ although their commands are the same. The output can't simply loop over the first
    // converted pass.
    const Bytes bank = ramp(16);
    struct Case {
        const char* name;
        uint8_t mode;
        uint32_t length;
        // The stream starts at tick 5 and writes every 10. Intro and three passes end at 25 + 3 *
        // 35 = 130, so the looping stream writes on 5, 15 and so on up to 125, which is 13 times.
        int writes; // how many the published track makes over intro + 3 passes
    } cases[] = {
        { "looping stream, a new phase every pass", 0x81, 7, 13 },
        { "stream ending in the first pass", 0x01, 4, 4 },
    };
    // A body of 35 is no multiple of the 10 ticks between writes. The first pass opens on a write,
    // tick 25 at position 2, while the second starts at 60 and waits until 65 for position 6.
    const uint32_t intro = 25, body = 35;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VgmBuilder pub = fmFile();
        pub.dataBlock(bank).opn2(0, 0x2B, 0x80);
        pub.streamSetup(0, 0x02, 0, 0x2A).streamData(0, 0x00, 1, 0).streamFreq(0, 4410);
        pub.wait(5).streamStart(0, 0, c.mode, c.length).wait(intro - 5).loopHere().wait(body).end();
        const Bytes published = pub.build();

        VgmBuilder hand = fmFile();
        hand.dataBlock(bank).opn2(0, 0x2B, 0x80).wait(5);
        std::vector<std::pair<uint32_t, uint8_t>> writes;
        // The hand-written side has no loop: it spells out the intro and all three passes. With 4
        // writes the stream ends on tick 35, so the later passes must not repeat what the first
        // one still played.
        for (int k = 0; k < c.writes; ++k)
            writes.push_back({ uint32_t(10 * k), bank[size_t(k % int(c.length))] });
        dacWrites(hand, writes, intro - 5 + 3 * body);
        hand.end();
        expectSameSound(published, hand.build(), intro + 3 * body);

        // The position display folds by the header's lengths: they must not move.
        const Bytes out = convert(published).image;
        // The total and loop lengths are compared with the input's, even where the output holds
        // more than one pass. The loop offset may move but must not vanish.
        EXPECT_EQ(le32(out, 0x18), le32(published, 0x18));
        EXPECT_EQ(le32(out, 0x20), le32(published, 0x20));
        EXPECT_NE(le32(out, 0x1C), 0u);
    }
}

// A loop point on the first command: every pass is the whole track, and the output keeps its loop.
TEST(VgmConverter, LoopPointOnTheFirstCommandKeepsTheLoop)
{
    // The data block, the set-up and the start all lie inside the loop, so the stream begins anew
    // in every pass and never runs over the loop point: its five writes end at tick 40 of 60.
    const Bytes bank = ramp(16);
    VgmBuilder pub = fmFile();
    pub.loopHere().dataBlock(bank).opn2(0, 0x2B, 0x80);
    pub.streamSetup(0, 0x02, 0, 0x2A).streamData(0, 0x00, 1, 0).streamFreq(0, 4410);
    pub.streamStart(0, 2, 0x01, 5).wait(60).end();
    const Bytes published = pub.build();
    // Both fields are relative to their own place. Equal sums show that the builder really put the
    // loop point on the first data byte.
    ASSERT_EQ(le32(published, 0x1C) + 0x1C, le32(published, 0x34) + 0x34);

    // Here the bank and the DAC switch stand before the loop point. Running them once or in every
    // pass must sound the same.
    VgmBuilder hand = fmFile();
    hand.dataBlock(bank).opn2(0, 0x2B, 0x80).loopHere();
    dacWrites(
        hand, { { 0, bank[2] }, { 10, bank[3] }, { 20, bank[4] }, { 30, bank[5] }, { 40, bank[6] } }, 60);
    hand.end();
    // Three passes and 20 ticks more reach into a fourth, so a loop that stopped or lost time at
    // the seam would show.
    expectSameSound(published, hand.build(), 3 * 60 + 20);
    EXPECT_NE(le32(convert(published).image, 0x1C), 0u);
}

// A loop point where the data runs out (no end command, no tag) is one at the end command: the
// output is the same, its loop on its own end command.
TEST(VgmConverter, LoopPointAtTheEndOfTheDataIsTheLoopPointAtTheEndCommand)
{
    // Both variants share every byte up to the loop point; the flag adds the end command alone.
    auto file = [](bool endCommand) {
        VgmBuilder b = fmFile();
        b.dataBlock(ramp(16)).opn2(0, 0x2B, 0x80);
        b.streamSetup(0, 0x02, 0, 0x2A).streamData(0, 0x00, 1, 0).streamFreq(0, 4410);
        b.streamStart(0, 0, 0x01, 5).wait(60).loopHere();
        if (endCommand)
            b.end();
        return b.build();
    };
    const Bytes withEnd = file(true), withoutEnd = file(false);
    // Without an end command the loop address equals the file size, one past the last byte. The
    // converter must accept that edge as a loop point and not reject it as out of range.
    ASSERT_EQ(le32(withoutEnd, 0x1C) + 0x1C, withoutEnd.size());
    const VgmConversion a = convert(withEnd), b = convert(withoutEnd);
    ASSERT_TRUE(a.ok() && b.ok()) << a.error << b.error;
    EXPECT_TRUE(a.image == b.image);
    // A stored offset of 0 would make this 0x1C, the field itself, so the next check proves there
    // is a loop. The range is checked before the image is indexed.
    const size_t loopAt = 0x1C + le32(b.image, 0x1C);
    ASSERT_GT(loopAt, 0x1Cu);
    ASSERT_LT(loopAt, b.image.size());
    // The output has an end command even when the input had none, and it is the last byte of the
    // image.
    EXPECT_EQ(b.image[loopAt], 0x66);
    EXPECT_EQ(loopAt + 1, b.image.size());
    renderImage(b.image, 200); // the loop that takes no time ends the track
}

// --- data blocks ---

TEST(VgmConverter, BlocksAppendIntoOneBankThatE0AndDacCommandsRead)
{
    const Bytes a = ramp(16, 0x20), b = ramp(16, 0x90, 5);
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());

    VgmBuilder pub = fmFile();
    pub.dataBlock(a);
    // Bit 31 of the size marks the second chip, and the remaining size is 4. If these bytes went
    // into the bank, position 20 would read the first byte of the second block instead of its
    // fifth.
    pub.raw({ 0x67, 0x66, 0x00, 0x04, 0x00, 0x00, 0x80, 0xFF, 0xFE, 0xFD, 0xFC }); // the second chip's
    pub.dataBlock(b).opn2(0, 0x2B, 0x80);
    pub.dac(3).dac(3).dac(3); // before any seek: from the start of the bank
    pub.pcmOffset(0, 20).dac(2).dac(2).dac(2).dac(2).wait(30).end();
    const Bytes published = pub.build();

    VgmBuilder hand = fmFile();
    hand.dataBlock(both).opn2(0, 0x2B, 0x80);
    // The published side reads from position 0 without saying so. The dialect side needs the seek
    // written out, and the converter has to supply it.
    hand.pcmOffset(0, 0).dac(3).dac(3).dac(3);
    hand.pcmOffset(0, 20).dac(2).dac(2).dac(2).dac(2).wait(30).end();
    expectSameSound(published, hand.build(), 60);

    const VgmConversion c = convert(published);
    EXPECT_EQ(c.dropped, std::vector<std::string> { "second YM2612 left out" });
    // The bank comes first, so the hardware uploads it before the commands.
    EXPECT_EQ(c.image[0x80], 0x67);
    // A data block opens with 0x67, 0x66 and its type, so the size stands at 0x83 and the data at
    // 0x87. The size must be 32, both blocks together.
    EXPECT_EQ(le32(c.image, 0x83), both.size());
}

// Two blocks of the bank and nothing else to convert: the device keeps one bank, so they must
// come out as one block, which the seeks past the first block read.
TEST(VgmConverter, TwoBlocksOfTheBankAloneComeOutAsOne)
{
    const Bytes a = ramp(16, 0x20), b = ramp(16, 0x90, 5);
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    VgmBuilder pub = fmFile();
    pub.dataBlock(a).dataBlock(b).opn2(0, 0x2B, 0x80);
    // Position 20 lies in the second block and 3 in the first. Seeking forwards and back catches
    // an output that kept just one of the two.
    pub.pcmOffset(0, 20).dac(2).dac(2).dac(2).dac(2).pcmOffset(0, 3).dac(2).dac(2).wait(30).end();
    const Bytes published = pub.build();

    VgmBuilder hand = fmFile();
    hand.dataBlock(both).opn2(0, 0x2B, 0x80);
    hand.pcmOffset(0, 20).dac(2).dac(2).dac(2).dac(2).pcmOffset(0, 3).dac(2).dac(2).wait(30).end();
    expectSameSound(published, hand.build(), 60);

    const VgmConversion c = convert(published);
    EXPECT_TRUE(c.dropped.empty());
    // This must hold before the next checks read the header of the block and compare its data from
    // 0x87 on.
    ASSERT_GT(c.image.size(), 0x87u + both.size());
    EXPECT_EQ(c.image[0x80], 0x67);
    EXPECT_EQ(le32(c.image, 0x83), both.size());
    EXPECT_TRUE(std::equal(both.begin(), both.end(), c.image.begin() + 0x87));
    // Counting single bytes is enough here, because none of the commands after the bank uses 0x67
    // as an operand and the file has no tag.
    EXPECT_EQ(std::count(c.image.begin() + 0x87 + long(both.size()), c.image.end(), 0x67), 0)
        << "a second block";
}

// Builds a compressed block: a ten-byte header, then the codes. The header holds the method, the
// unpacked size, the bits of a result (8) and of a code, the sub-type and the value to add. The
// size is written as one byte, so at most 255 values fit.
Bytes packed(uint8_t sub, uint8_t bits, uint16_t add, const std::vector<int>& values, uint8_t method = 0)
{
    Bytes p = { method, uint8_t(values.size()), 0, 0, 0, 8, bits, sub, uint8_t(add), uint8_t(add >> 8) };
    uint32_t acc = 0;
    int have = 0;
    for (int v : values) {
        // Codes are packed from the highest bit down: 0, 1, 2, 3 in four bits each become 0x01
        // 0x23. Each value must fit into its bits, or it would spill into the code before it. Bits
        // already written stay in the accumulator, and the cast to a byte drops them.
        acc = acc << bits | uint32_t(v);
        have += bits;
        while (have >= 8) {
            p.push_back(uint8_t(acc >> (have - 8)));
            have -= 8;
        }
    }
    // Bits left over fill the top of a last byte, with zeros below. Twelve codes of four bits make
    // six whole bytes and need none.
    if (have)
        p.push_back(uint8_t(acc << (8 - have)));
    return p;
}

Bytes table(uint8_t method, uint8_t sub, const Bytes& values)
{
    // The entry count is 16 bits wide; its high byte stays 0, which is enough for the 16 entries
    // that a four-bit code can reach.
    Bytes t(6 + values.size());
    t[0] = method;
    t[1] = sub;
    t[2] = 8; // bits per value
    t[3] = 4;
    t[4] = uint8_t(values.size());
    std::copy(values.begin(), values.end(), t.begin() + 6);
    return t;
}

TEST(VgmConverter, CompressedBlocksUnpackIntoTheSameBank)
{
    // Not in rising order, and with both 0 and 15, so swapped nibbles or a wrong table index
    // change the result.
    const std::vector<int> v = { 0, 1, 2, 3, 15, 14, 9, 8, 7, 6, 5, 4 };
    Bytes tab(16), deltas(16);
    for (int i = 0; i < 16; ++i) {
        tab[size_t(i)] = uint8_t(0xF8 - 9 * i);
        // Code 8 means no change, lower codes step down and higher ones up, from -8 to 7. The
        // negative values are stored as bytes that wrap around.
        deltas[size_t(i)] = uint8_t(i - 8);
    }
    auto expect = [&](auto f) {
        Bytes out;
        for (int x : v)
            out.push_back(uint8_t(f(x)));
        return out;
    };
    // The differential case carries its value from one call to the next, so the codes must be
    // unpacked in order. It starts at 0x80, the value in the block's add field: code 0 gives 0x78,
    // then code 1 gives 0x71.
    int running = 0x80;
    struct Case {
        const char* name;
        Bytes tableBlock;
        Bytes block;
        Bytes unpacked;
    } cases[] = {
        { "copy", {}, packed(0, 4, 0x40, v), expect([](int x) { return x + 0x40; }) },
        { "shift left", {}, packed(1, 4, 0x08, v), expect([](int x) { return (x << 4) + 0x08; }) },
        { "table", table(0, 2, tab), packed(2, 4, 0, v), expect([&](int x) { return tab[size_t(x)]; }) },
        { "differential", table(1, 0, deltas), packed(0, 4, 0x80, v, 1),
            expect([&](int x) { return running = (running + deltas[size_t(x)]) & 0xFF; }) },
    };
    const Bytes head = ramp(4, 0x30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VgmBuilder pub = fmFile();
        pub.dataBlock(head);
        // The table has to come before the block that looks it up. The copy and shift cases have
        // none.
        if (!c.tableBlock.empty())
            pub.dataBlock(c.tableBlock, 0x7F);
        // Type 0x40 is the compressed form of bank 0. Its bytes must land behind the four plain
        // ones, which is why the seek goes to 4.
        pub.dataBlock(c.block, 0x40).opn2(0, 0x2B, 0x80).pcmOffset(0, 4);
        // One DAC command for each unpacked byte, so the whole result is heard.
        for (size_t i = 0; i < v.size(); ++i)
            pub.dac(3);
        pub.wait(10).end();

        Bytes bank = head;
        bank.insert(bank.end(), c.unpacked.begin(), c.unpacked.end());
        VgmBuilder hand = fmFile();
        hand.dataBlock(bank).opn2(0, 0x2B, 0x80).pcmOffset(0, 4);
        for (size_t i = 0; i < v.size(); ++i)
            hand.dac(3);
        hand.wait(10).end();
        expectSameSound(pub.build(), hand.build(), 60);
    }
}

// --- commands of other chips and second chips ---

TEST(VgmConverter, CommandsTheDeviceLacksAreLeftOutWithTheirPublishedLengths)
{
    auto header = [](VgmBuilder& b, bool published) {
        // Data starts at 0x100 on both sides, because the clock at 0x9C needs a header longer than
        // 128 bytes.
        b.version(0x171).dataStart(0x100);
        // Bit 30 of a clock says that there are two of the chip. The converter has to clear it, as
        // the clocks checked at the end show.
        const uint32_t dual = published ? 0x40000000 : 0;
        b.sn76489(PsgClock | dual).ym2612(Opn2Clock | dual).ay8910(1789773);
        if (published) {
            b.set32(0x30, 3579545); // YM2151
            b.set32(0x9C, 1500000); // K051649: D2 is its write
        }
    };
    VgmBuilder pub, hand;
    header(pub, true);
    header(hand, false);
    for (VgmBuilder* b : { &pub, &hand }) {
        const bool p = b == &pub;
        b->opn2(0, 0x22, 0x00).opn2(0, 0x27, 0x00).opn2(0, 0x28, 0x00);
        // In order: a write to the second YM2612, one to the YM2151 and one to the second SN76489.
        // The first is a key-on, which would sound if it reached the first chip.
        if (p)
            b->raw({ 0xA2, 0x28, 0xF0 }).raw({ 0x54, 0x08, 0x78 }).raw({ 0x30, 0x9F });
        // One operator of channel 1 gets its settings. The high byte of the frequency, A4, goes
        // before A0, because the chip holds it until the low byte is written.
        b->opn2(0, 0x30, 0x71)
            .opn2(0, 0x40, 0x10)
            .opn2(0, 0x50, 0x1F)
            .opn2(0, 0xA4, 0x22)
            .opn2(0, 0xA0, 0x69);
        b->opn2(0, 0xB0, 0x32).opn2(0, 0xB4, 0xC0).opn2(0, 0x28, 0xF0);
        // Operands of 0x66 and 0x61 look like an end and a wait. A converter that took a wrong
        // length for one of these commands would stop early or shift the time. In A0, the top bit
        // of the register 0x88 selects the second AY8910.
        if (p)
            b->raw({ 0x40, 0x52, 0x66 })
                .raw({ 0xA0, 0x88, 0x0F })
                .raw({ 0xB0, 0x02, 0x66 })
                .raw({ 0xD2, 0x00, 0x66, 0x61 });
        b->psg(0x8F).psg(0x0A).psg(0x90).ay(0, 0x40).ay(7, 0x3E).ay(8, 0x0F);
        // The second command copies PCM into the RAM of a chip and is 12 bytes long. With the B0
        // write it makes the two commands counted for the RF5C68.
        if (p)
            b->raw({ 0x54, 0x20, 0x66 }).raw({ 0x68, 0x66, 0x01, 0, 0, 0, 0, 0, 0, 4, 0, 0 });
        b->wait(3000).end();
    }
    const Bytes published = pub.build();
    expectSameSound(published, hand.build(), 3000);

    const VgmConversion c = convert(published);
    // The order of the messages doesn't matter here. Messages about second chips carry no count,
    // while those about other chips do.
    const std::set<std::string> lines(c.dropped.begin(), c.dropped.end());
    const std::set<std::string> want = { "second YM2612 left out",
        "YM2151: not on the Korvel, 2 commands left out", "second SN76489 left out",
        "other chips: not on the Korvel, 1 command left out", "second AY8910 left out",
        "RF5C68: not on the Korvel, 2 commands left out", "K051649: not on the Korvel, 1 command left out" };
    EXPECT_EQ(lines, want);
    // The clocks of chips that stay lose the bit for the second one. Those of dropped chips become
    // 0, so the output no longer claims them.
    EXPECT_EQ(le32(c.image, 0x0C), PsgClock);
    EXPECT_EQ(le32(c.image, 0x2C), Opn2Clock);
    EXPECT_EQ(le32(c.image, 0x30), 0u);
    EXPECT_EQ(le32(c.image, 0x9C), 0u);
}

// C0..CF are four bytes each whatever their chip (C9..CF have none yet): one dropped command of
// its chip, and the command after it read where it starts. The operands are end commands, so
// reading a wrong length ends the track.
TEST(VgmConverter, EachCommandOfC0ToCFIsOneDroppedCommandOfItsChip)
{
    // Indexed by the low four bits of the command, so C3 is the MultiPCM.
    const char* const chips[16] = { "SegaPCM", "RF5C68", "RF5C164", "MultiPCM", "QSound", "SCSP",
        "WonderSwan", "VSU", "X1-010", "other chips", "other chips", "other chips", "other chips",
        "other chips", "other chips", "other chips" };
    for (int op = 0xC0; op <= 0xCF; ++op) {
        SCOPED_TRACE(op);
        auto file = [op](bool published) {
            VgmBuilder b;
            // The tone is set before the dropped command and the volume after it. A track that
            // ended at one of the operands would never get that volume and would not match.
            b.sn76489(PsgClock).psg(0x8A).psg(0x10);
            if (published)
                b.raw({ uint8_t(op), 0x66, 0x66, 0x66 });
            b.psg(0x90).wait(2000).end();
            return b.build();
        };
        expectSameSound(file(true), file(false), 2000);
        EXPECT_EQ(convert(file(true)).dropped,
            std::vector<std::string> {
                std::string(chips[op - 0xC0]) + ": not on the Korvel, 1 command left out" });
    }
}

TEST(VgmConverter, FilesTheDevicePlaysAsTheyStandPassThroughByteForByte)
{
    // Besides the example files, the list covers a converted PCM image, the device's own PCM
    // commands, a track without an end command and bytes that are no VGM at all. The last is no
    // error either: it comes back as it is.
    std::vector<std::pair<std::string, Bytes>> files;
    for (const auto& entry : std::filesystem::directory_iterator(MARLINET_SOURCE_DIR "/examples"))
        if (entry.path().extension() == ".vgm")
            files.push_back({ entry.path().filename().string(), vgmtest::readFile(entry.path().string()) });
    ASSERT_FALSE(files.empty());
    const QByteArray pcm = VGM::pcmToVgm(QByteArray(1001, '\x80'));
    files.push_back({ "pcm image", Bytes(pcm.begin(), pcm.end()) });
    // The device's own PCM commands share bytes with other chips' commands; no header chip
    // claims them here, so they are the device's.
    VgmBuilder own = fmFile();
    // These two data blocks must stay two, unlike in TwoBlocksOfTheBankAloneComeOutAsOne, whose
    // file has none of the pcmLength, pcmShift and burst commands used here.
    own.dataBlock(ramp(64)).dataBlock(ramp(32, 0x80)).pcmLength(0, 16).pcmShift(1, 1).pcmOffset(1, 8);
    own.pcmOffset(0, 0).pcmBurst(40).inlineBurst(ramp(10)).dac(4).raw({ 0xD6, 1, 2 }).wait(100).end();
    files.push_back({ "dialect PCM", own.build() });
    files.push_back({ "no end command", Bytes(fmFile().opn2(0, 0x28, 0xF0).wait(100).build()) });
    files.push_back({ "not a VGM file", Bytes(200, 'x') });
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const VgmConversion c = convert(bytes);
        EXPECT_TRUE(c.ok()) << c.error;
        // The flag and the bytes are checked apart: a rebuilt image that happened to be equal
        // would still have to be reported as unchanged.
        EXPECT_TRUE(c.unchanged);
        EXPECT_TRUE(c.dropped.empty());
        EXPECT_TRUE(c.image == bytes);
    }
}

TEST(VgmConverter, HeaderGd3AndLoopCarryOver)
{
    vgmtest::Gd3Tag tag;
    tag.titleEn = u"Title";
    tag.authorEn = u"Someone";
    VgmBuilder pub = fmFile();
    // The YM2151 command forces a conversion and takes three bytes out in front of the loop point,
    // so the file, tag and loop offsets all have to be worked out anew.
    pub.set32(0x30, 4000000).opn2(0, 0x2B, 0x80).raw({ 0x54, 1, 2 }).wait(100).loopHere().opn2(0, 0x2A, 0x90);
    pub.wait(200).end().gd3(tag);
    const Bytes in = pub.build();
    const VgmConversion c = convert(in);
    ASSERT_TRUE(c.ok());
    const Bytes& out = c.image;
    // Each offset counts from its own field. The tag must start where its offset says and reach
    // exactly to the end of the image; its bytes are carried over unaltered.
    EXPECT_EQ(le32(out, 0x04), out.size() - 4);
    EXPECT_EQ(le32(out, 0x18), 300u);
    EXPECT_EQ(le32(out, 0x20), 200u);
    EXPECT_EQ(le32(out, 0x30), 0u);
    const Bytes tagBytes = vgmtest::gd3Block(tag);
    ASSERT_EQ(out.size(), 0x14 + le32(out, 0x14) + tagBytes.size());
    EXPECT_TRUE(std::equal(tagBytes.begin(), tagBytes.end(), out.end() - long(tagBytes.size())));
    // The loop lands on the DAC write, just before the tag's end command.
    const size_t loopAt = 0x1C + le32(out, 0x1C);
    // The loop must still begin with the write of 0x90 to the DAC. An offset that kept the three
    // dropped bytes would land past the start of this command.
    EXPECT_EQ(out[loopAt], 0x52);
    EXPECT_EQ(out[loopAt + 2], 0x90);
}

// --- hostile input ---

TEST(VgmConverter, HostileInputEndsInAClearErrorOrAQuietDrop)
{
    VgmBuilder good = fmFile();
    good.opn2(0, 0x22, 0).wait(50).end();
    const Bytes plain = good.build();
    Bytes gz = vgmtest::gzip(plain);
    // Half the stream keeps the gzip magic, so it is recognised as compressed and must then fail
    // while unpacking.
    Bytes cut(gz.begin(), gz.begin() + long(gz.size() / 2));
    Bytes flipped = gz;
    flipped[gz.size() / 2] ^= 0xFF;
    flipped[gz.size() / 2 + 1] ^= 0x55;
    // 4 MiB of zeros pack into very little, against a limit of 1 MiB. The unpacking must stop at
    // the limit and not trust the small size of the input.
    const Bytes bomb = vgmtest::gzip(Bytes(4 << 20, 0));
    VgmConversionLimits small;
    small.maxInflated = 1 << 20;
    small.maxImage = 1 << 20;

    // Puts the given commands between the DAC switch and a wait of 200 ticks. An empty body gives
    // the reference for the quiet cases.
    auto withStream = [](auto&& body) {
        VgmBuilder b = fmFile();
        b.opn2(0, 0x2B, 0x80);
        body(b);
        b.wait(200).end();
        return b.build();
    };
    struct Case {
        const char* name;
        Bytes bytes;
        bool error;
        bool quiet = false; // sounds as if its stream commands were not there
    } cases[] = {
        { "truncated gzip", cut, true },
        { "damaged gzip", flipped, true },
        { "gzip bomb", bomb, true },
        { "only the gzip magic", { 0x1F, 0x8B }, true },
        { "block size past the end", withStream([](VgmBuilder& b) {
             // The claimed size is 0x7FFFFFF0, with bit 31 clear, so it is a block of the first
             // chip that runs far past the end.
             b.raw({ 0x67, 0x66, 0x00, 0xF0, 0xFF, 0xFF, 0x7F, 1, 2 });
         }),
            false },
        { "stream started before its set-up", withStream([](VgmBuilder& b) {
             b.dataBlock(ramp(8)).streamStart(0, 0, 0x01, 8).streamFastStart(0, 0, 0);
         }),
            false, true },
        { "stream on an unset bank", withStream([](VgmBuilder& b) {
             // The first start comes before any bank is named. The second names bank 5, which has
             // no block.
             b.streamSetup(0, 0x02, 0, 0x2A).streamFreq(0, 8000).streamStart(0, 0, 0x03, 0);
             b.streamData(0, 0x05, 1, 0).streamStart(0, 0, 0x03, 0);
         }),
            false, true },
        { "frequency 0", withStream([](VgmBuilder& b) {
             // The tick of a write is worked out by dividing by the frequency, so 0 has to be
             // turned away before that.
             b.dataBlock(ramp(8)).streamSetup(0, 0x02, 0, 0x2A).streamData(0, 0, 1, 0).streamFreq(0, 0);
             b.streamStart(0, 0, 0x03, 0);
         }),
            false, true },
        { "fast start of a missing block", withStream([](VgmBuilder& b) {
             // One block means that 0 is the last valid number. Both 1, just past it, and 0xFFFF,
             // looping in reverse, must play nothing.
             b.dataBlock(ramp(8)).streamSetup(0, 0x02, 0, 0x2A).streamData(0, 0, 1, 0).streamFreq(0, 8000);
             b.streamFastStart(0, 1, 0).streamFastStart(0, 0xFFFF, 0x11);
         }),
            false, true },
        { "fast start before the bank's first block, and on a bank without any",
            withStream([](VgmBuilder& b) {
                // The first fast start comes before the block it would play; a block that arrives
                // later must not start it. Bank 1 never gets a block.
                b.streamSetup(0, 0x02, 0, 0x2A)
                    .streamData(0, 0, 1, 0)
                    .streamFreq(0, 8000)
                    .streamFastStart(0, 0, 0);
                b.dataBlock(ramp(8)).streamData(0, 0x01, 1, 0).streamFastStart(0, 0, 0x01);
            }),
            false, true },
        { "stream starts of no writes", withStream([](VgmBuilder& b) {
             // No writes asked for, with and without a loop, and no milliseconds. One millisecond
             // at 500 Hz is half a write, which rounds down to none; a looping stream of length 0
             // must not spin.
             b.dataBlock(ramp(8)).streamSetup(0, 0x02, 0, 0x2A).streamData(0, 0, 1, 0).streamFreq(0, 500);
             b.streamStart(0, 0, 0x01, 0).wait(20).streamStart(0, 0, 0x81, 0).wait(20);
             b.streamStart(0, 0, 0x02, 0).wait(20).streamStart(0, 0, 0x02, 1); // 1 ms at 500 Hz: none
         }),
            false, true },
        { "start past the bank", withStream([](VgmBuilder& b) {
             // The middle start runs backwards from position 3, which lies inside the bank, so
             // this case isn't held to the quiet comparison. The others check that huge offsets
             // and lengths don't wrap around into the bank.
             b.dataBlock(ramp(8)).streamSetup(0, 0x02, 0, 0x2A).streamData(0, 0, 1, 0).streamFreq(0, 8000);
             b.streamStart(0, 0xFFFFFFF0, 0x81, 0xFFFFFFFF)
                 .streamStart(0, 3, 0x13, 0)
                 .streamStart(0, 0xFFFFFFFF, 0x83, 0);
         }),
            false },
        { "stream at the widest rate for ever", withStream([](VgmBuilder& b) {
             // With step 0 the stream never reaches the end of the bank. The rate asks for about
             // 97391 writes a tick; at three bytes each they pass 1 MiB within four ticks, so the
             // conversion must end in an error long before the 60000 ticks are done.
             b.dataBlock(ramp(8))
                 .streamSetup(0, 0x02, 0, 0x2A)
                 .streamData(0, 0, 0, 0)
                 .streamFreq(0, 0xFFFFFFFF);
             b.streamStart(0, 0, 0x03, 0).wait(60000);
         }),
            true },
        { "compressed block claiming 4 GiB", withStream([](VgmBuilder& b) {
             // Three data bytes follow a claimed size of 0xFFFFFFFF. The unpacked size must not be
             // believed and reserved up front.
             b.dataBlock({ 0, 0xFF, 0xFF, 0xFF, 0xFF, 8, 8, 0, 0, 0, 1, 2, 3 }, 0x40);
             b.dataBlock({ 0, 0xFF, 0xFF, 0xFF, 0xFF, 8, 8, 2, 0, 0, 1, 2, 3 }, 0x40); // no table
             // The table claims 255 entries and holds one byte. The block after it is shorter than
             // its own ten-byte header.
             b.dataBlock({ 0, 2, 0, 0xFF, 0xFF, 0, 0 }, 0x7F).dataBlock({ 0, 2, 0, 0, 0, 40, 0 }, 0x40);
         }),
            false },
        { "burst counts past the end", withStream([](VgmBuilder& b) {
             b.raw({ 0x97, 0xFE, 0xFF, 0xFF, 0xFF, 0x7F, 1 });
         }),
            false },
        { "commands cut short", withStream([](VgmBuilder& b) {
             // A stream start takes ten operand bytes, and two are given, so the bytes of the wait
             // behind them fall into the place of the missing ones.
             b.raw({ 0x93, 0x00, 0x01 });
         }),
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The small limits apply to every case here, which keeps the oversized ones quick and low
        // in memory.
        const VgmConversion r = convert(c.bytes, small);
        EXPECT_EQ(!r.ok(), c.error) << r.error;
        if (r.ok()) {
            renderImage(r.image, 300); // loads and plays without tripping the engine
        } else {
            // A failed conversion hands back no partial image that a caller could play by mistake.
            EXPECT_TRUE(r.image.empty());
        }
    }
    // The streams that cannot play stay quiet: the result sounds as if they were not there.
    const std::vector<short> without = renderImage(withStream([](VgmBuilder&) {}), 300);
    for (const Case& c : cases) {
        if (!c.quiet)
            continue;
        SCOPED_TRACE(c.name);
        // This round uses the default limits. The two renderings must agree in every sample, so
        // even a single stray DAC write fails the case.
        EXPECT_EQ(firstDifference(renderImage(convert(c.bytes).image, 300), without), -1);
    }
}

// Header offsets near 4 GiB point past the end of the file, on 32-bit systems as well: they must
// not wrap around to the header.
TEST(VgmConverter, HeaderOffsetsNear4GiBPointPastTheEnd)
{
    VgmBuilder b = fmFile();
    b.opn2(0, 0x22, 0).wait(50).end();
    const Bytes plain = b.build();
    // Writes the value in little-endian order into a copy, so each case starts from the same
    // intact file.
    auto with = [&](size_t field, uint32_t value) {
        Bytes out = plain;
        for (int i = 0; i < 4; ++i)
            out[field + size_t(i)] = uint8_t(value >> (8 * i));
        return out;
    };
    // 0x100 bytes past the end, but far from 4 GiB, so adding the field's position can't overflow.
    // This gives the result that the huge offset must match.
    const uint32_t pastEnd = uint32_t(plain.size()) + 0x100;
    const struct {
        const char* name;
        size_t field;
    } cases[] = { { "data offset", 0x34 }, { "loop offset", 0x1C } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In 32 bits, 0x34 + 0xFFFFFFF0 wraps to 0x24 and 0x1C + 0xFFFFFFF0 to 0x0C, both inside
        // the header. The sum has to be kept wide enough to stay beyond the end.
        const VgmConversion near4GiB = convert(with(c.field, 0xFFFFFFF0));
        const VgmConversion beyond = convert(with(c.field, pastEnd - uint32_t(c.field)));
        ASSERT_EQ(near4GiB.ok(), beyond.ok()) << near4GiB.error;
        EXPECT_EQ(near4GiB.unchanged, beyond.unchanged);
        EXPECT_EQ(near4GiB.dropped, beyond.dropped);
        EXPECT_EQ(near4GiB.peakByteRate, beyond.peakByteRate);
        // The header carries the field over as it stands; everything else is the same.
        Bytes a = near4GiB.image, b = beyond.image;
        // The four bytes of the changed field are cleared in both images before they are compared.
        // The size check covers an image left empty by an error.
        for (Bytes* image : { &a, &b })
            if (image->size() >= c.field + 4)
                std::fill_n(image->begin() + long(c.field), 4, 0);
        EXPECT_EQ(a, b);
    }
}

// --- the shared collection of real files ---

std::string sharedDir()
{
    return vgmtest::sharedVgmDir();
}

std::vector<vgmtest::CatalogRow> catalog(const std::string& dir)
{
    return vgmtest::readCatalog(dir);
}

TEST(VgmConverterRealFiles, GzipCompressedFilesConvertExactlyAsThePlainOnes)
{
    const std::string dir = sharedDir();
    if (dir.empty())
        GTEST_SKIP() << "../shared/vgm is absent";
    int checked = 0;
    for (const auto& row : catalog(dir)) {
        const Bytes plain = vgmtest::readFile(dir + "/" + row.at("path"));
        // Rows that are packed already have no plain form to compare with, and files that can't be
        // read are passed over.
        if (plain.empty() || row.at("gz") == "gz")
            continue;
        SCOPED_TRACE(row.at("path"));
        const VgmConversion a = convert(plain), b = convert(vgmtest::gzip(plain));
        ASSERT_TRUE(a.ok() && b.ok()) << a.error << b.error;
        // Even a file that needs no conversion counts as changed here, because the image is the
        // unpacked data and not the input.
        EXPECT_FALSE(b.unchanged);
        EXPECT_TRUE(a.image == b.image);
        EXPECT_EQ(a.dropped, b.dropped);
        ++checked;
    }
    // Without this, a catalog whose files were all passed over would look like a success.
    EXPECT_GT(checked, 0);
}

TEST(VgmConverterRealFiles, FilesThatNeedNothingPassThroughAndTheRestStillLoad)
{
    const std::string dir = sharedDir();
    if (dir.empty())
        GTEST_SKIP() << "../shared/vgm is absent";
    for (const auto& row : catalog(dir)) {
        const Bytes bytes = vgmtest::readFile(dir + "/" + row.at("path"));
        if (bytes.empty())
            continue;
        SCOPED_TRACE(row.at("path"));
        // More than one block would be joined into one. DAC commands without a single seek need
        // one put in front, so such files come out changed as well.
        const bool plainPcm = std::stoi(row.at("n_67_blocks")) <= 1
            && (row.at("n_8n_dac") == "0" || row.at("n_E0_seek") != "0");
        const bool needsNothing = row.at("gz") != "gz" && row.at("n_90_95_stream") == "0"
            && row.at("n_dual_2nd") == "0" && row.at("n_other_chip") == "0" && plainPcm
            && row.at("path").find("Audacity") == std::string::npos;
        const VgmConversion c = convert(bytes);
        ASSERT_TRUE(c.ok()) << c.error;
        // The demand goes one way. A file outside the strict list may still come back unchanged;
        // it just has to load and play for a second.
        if (needsNothing)
            EXPECT_TRUE(c.unchanged);
        else
            renderImage(c.image, 44100);
    }
}

TEST(VgmConverterRealFiles, DacStreamFilesSoundTheirSamplesWithFmAndPsgMuted)
{
    const std::string dir = sharedDir();
    if (dir.empty())
        GTEST_SKIP() << "../shared/vgm is absent";
    for (const char* path : { "bdero__something/bgm.vgm", "bdero__something/bgm2.vgm",
             "kuma4649__mml2vgm/T0101_YM2612_PCMCh.vgm", "kuma4649__mml2vgm/testFMPCMSecondary.vgm" }) {
        SCOPED_TRACE(path);
        const Bytes bytes = vgmtest::readFile(dir + "/" + path);
        if (bytes.empty())
            continue;
        const VgmConversion c = convert(bytes);
        ASSERT_TRUE(c.ok()) << c.error;
        // With FM and PSG muted, what remains is the DAC. The first eight seconds are measured.
        const double converted = analysis::rms(renderImage(c.image, 44100 * 8, MuteFmAndPsg));
        // The unconverted file is rendered the same way as a measure of what the engine plays
        // without the converter. Four times its level shows that the sound comes from the
        // converted streams and not from what was there before.
        const double raw = analysis::rms(renderImage(bytes, 44100 * 8, MuteFmAndPsg));
        EXPECT_GT(converted, 200.0) << converted << " " << raw;
        EXPECT_GT(converted, 4 * raw);
    }
}

} // namespace
