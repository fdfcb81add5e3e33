// DAC streams played from held copies in the device's bank: the converted image must render sample
// for sample as the same file converted with every stream write as its own command, while the
// link carries far fewer bytes.
#include "Analysis.h"
#include "EngineRender.h"
#include "RenderHash.h"
#include "SeekImage.h"
#include "SharedVgm.h"
#include "VgmBuilder.h"
#include "VgmConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

using analysis::firstDifference;
using vgmtest::Bytes;
using vgmtest::drumSample;
using vgmtest::le32;
using vgmtest::VgmBuilder;

namespace {

const uint32_t Opn2Clock = 7670453;
const uint32_t PsgClock = 3579545;
const int MuteFmAndPsg = 0xBF; // the DAC alone

VgmConversionLimits todaysForm()
{
    VgmConversionLimits l;
    l.heldCopies = false;
    return l;
}

VgmBuilder fmFile(const Bytes& bank)
{
    VgmBuilder b;
    b.sn76489(PsgClock).ym2612(Opn2Clock).dataBlock(bank).opn2(0, 0x2B, 0x80);
    return b;
}

// An FM note on channel 1: commands of the file's own that fall inside the drum hits.
void fmNote(VgmBuilder& b, uint8_t key)
{
    b.opn2(0, 0x28, 0x00).opn2(0, 0xA4, 0x22).opn2(0, 0xA0, uint8_t(0x40 + key)).opn2(0, 0x28, 0xF0);
}

// The frames the whole track plays and, where it loops, its loop once more.
long trackFrames(const Bytes& image)
{
    const uint32_t total = le32(image, 0x18), loop = le32(image, 0x20);
    return long(total + (le32(image, 0x1C) && loop <= total ? loop : 0)) + 100;
}

// Converted with held copies and with every stream write its own command, the file must render
// alike, sample for sample, and the copies must have taken bytes off the stream.
void expectCopiesRenderAlike(const Bytes& published)
{
    const VgmConversion held = convertVgm(published), today = convertVgm(published, todaysForm());
    ASSERT_TRUE(held.ok() && today.ok()) << held.error << today.error;
    EXPECT_FALSE(held.image == today.image) << "no copy was made";
    EXPECT_LT(held.linkBytes - held.uploadBytes, today.linkBytes - today.uploadBytes);
    const long frames = trackFrames(today.image);
    const std::vector<short> dac = vgmtest::renderImage(today.image, frames, MuteFmAndPsg);
    ASSERT_FALSE(analysis::isFlat(dac)) << "the streams are silent: the comparison proves nothing";
    EXPECT_EQ(firstDifference(vgmtest::renderImage(held.image, frames, MuteFmAndPsg), dac), -1);
    EXPECT_EQ(
        firstDifference(vgmtest::renderImage(held.image, frames), vgmtest::renderImage(today.image, frames)),
        -1);
    // What the device plays as it stands.
    EXPECT_TRUE(convertVgm(held.image).unchanged);
}

struct Case {
    const char* name;
    std::function<Bytes()> build;
};

// Hits of a drum on stream 0, each started by 93, with FM notes inside them.
Bytes drumHits(const Bytes& sample, uint32_t freq, int hits, uint32_t every,
    const std::function<void(VgmBuilder&, int)>& duringHit = {})
{
    VgmBuilder b = fmFile(sample);
    b.streamSetup(0, 0x02, 0, 0x2A).streamData(0, 0x00, 1, 0).streamFreq(0, freq);
    for (int i = 0; i < hits; ++i) {
        b.streamStart(0, 0, 0x01, uint32_t(sample.size())).wait(97);
        fmNote(b, uint8_t(i));
        if (duringHit)
            duringHit(b, i);
        b.wait(every - 97 - (duringHit ? 60 : 0));
    }
    return b.wait(3000).end().build();
}

// The whole track and, where it loops, its loop once more, so the jump back is heard too; at
// most 30 seconds, which holds the whole of every file that plays its streams, and keeps the test
// cheap under the sanitizers and under emulation of other machines.
vgmtest::Take wholeTrack(const Bytes& image)
{
    vgmtest::Take take;
    const uint32_t total = vgmtest::le32(image, 0x18), loop = vgmtest::le32(image, 0x20);
    const bool loops = vgmtest::le32(image, 0x1C) != 0 && loop > 0 && loop <= total;
    take.seconds = std::min(30.0, double(total + (loops ? loop : 0)) / 44100);
    return take;
}

// Converted renders of the shared files with DAC streams, as the conversion that writes every
// stream write as its own command renders them.
const std::map<std::string, std::string> convertedPins = {
    { "axelei__68000-starfighters/bodykiss.vgm", "e7f09d005652785d" },
    { "axelei__68000-starfighters/fairlight - placid_vision.vgm", "a9b14163496e2d51" },
    { "axelei__68000-starfighters/gameover.vgm", "c2981c635a058575" },
    { "axelei__68000-starfighters/title.vgm", "3dd7a4f6d2a675a5" },
    { "bdero__something/bgm.vgm", "0b36880337f0a64d" },
    { "bdero__something/bgm2.vgm", "adcec50db38505e1" },
    { "kuma4649__mml2vgm/T0101_YM2612_PCMCh.vgm", "f9f141b7b97317a9" },
    { "kuma4649__mml2vgm/testDCSGPCM.vgm", "ac56b41adb6b5761" },
    { "kuma4649__mml2vgm/testFMPCMSecondary.vgm", "09ce82dafc6aa270" },
};

TEST(HeldCopiesRealFiles, ConvertedDacStreamFilesRenderAsPinned)
{
    const std::string dir = vgmtest::sharedVgmDir();
    if (dir.empty())
        GTEST_SKIP() << "../shared/vgm is absent";
    int seen = 0;
    for (const auto& row : vgmtest::readCatalog(dir)) {
        if (row.at("n_90_95_stream") == "0")
            continue;
        const std::string name = row.at("path");
        SCOPED_TRACE(name);
        const Bytes file = vgmtest::readFile(dir + "/" + name);
        ASSERT_FALSE(file.empty());
        const VgmConversion c = convertVgm(file);
        ASSERT_TRUE(c.ok()) << c.error;
        vgmtest::expectPinned(name, c.image, wholeTrack(c.image), convertedPins);
        ++seen;
    }
    EXPECT_EQ(size_t(seen), convertedPins.size());
}

TEST(HeldCopies, StreamsFromCopiesRenderAsTheirWritesDo)
{
    const Bytes kick = drumSample(600), snare = drumSample(450, 3);
    Bytes both = kick;
    both.insert(both.end(), snare.begin(), snare.end());
    const Case cases[] = {
        { "hits with the file's commands inside them", [&] { return drumHits(kick, 16000, 14, 2205); } },
        { "overlapping streams",
            [&] {
                VgmBuilder b = fmFile(both);
                for (uint8_t id : { 0, 1 })
                    b.streamSetup(id, 0x02, 0, 0x2A)
                        .streamData(id, 0x00, 1, 0)
                        .streamFreq(id, id ? 11025 : 22050);
                for (int i = 0; i < 10; ++i) {
                    b.streamStart(0, 0, 0x01, 600).wait(300).streamStart(1, 600, 0x01, 450).wait(900);
                    fmNote(b, uint8_t(i));
                    b.wait(2000);
                }
                return b.wait(2000).end().build();
            } },
        { "a stream stopped inside its copy",
            [&] {
                VgmBuilder b = fmFile(kick);
                b.streamSetup(0, 0x02, 0, 0x2A).streamData(0, 0x00, 1, 0).streamFreq(0, 22050);
                for (int i = 0; i < 12; ++i)
                    b.streamStart(0, 0, 0x03, 0).wait(200 + 37 * uint32_t(i)).streamStop(0).wait(1500);
                return b.end().build();
            } },
        { "a frequency change inside a hit",
            [&] {
                VgmBuilder b = fmFile(kick);
                b.streamSetup(0, 0x02, 0, 0x2A).streamData(0, 0x00, 1, 0);
                for (int i = 0; i < 12; ++i)
                    b.streamFreq(0, 22050)
                        .streamStart(0, 0, 0x01, 600)
                        .wait(301)
                        .streamFreq(0, 15000)
                        .wait(1800);
                return b.end().build();
            } },
        { "the file's own 8n and 52 2A between and inside hits",
            [&] {
                return drumHits(kick, 22050, 12, 2205, [&](VgmBuilder& b, int i) {
                    b.pcmOffset(0, uint32_t(7 * i))
                        .dac(7)
                        .dac(7)
                        .dac(7)
                        .wait(10)
                        .opn2(0, 0x2A, uint8_t(0x40 + i));
                    b.wait(19);
                });
            } },
        { "the DAC switched off and on inside hits",
            [&] {
                return drumHits(kick, 22050, 12, 2205,
                    [&](VgmBuilder& b, int) { b.opn2(0, 0x2B, 0x00).wait(30).opn2(0, 0x2B, 0x80).wait(30); });
            } },
        { "reverse, a step of 2 and a step base",
            [&] {
                VgmBuilder b = fmFile(both);
                b.streamSetup(0, 0x02, 0, 0x2A).streamFreq(0, 22050);
                for (int i = 0; i < 10; ++i) {
                    b.streamData(0, 0x00, 1, 0).streamStart(0, 599, 0x11, 500).wait(1200);
                    b.streamData(0, 0x00, 2, 1).streamStart(0, 100, 0x01, 400).wait(1200);
                }
                return b.end().build();
            } },
        { "a fast start of a block of another bank",
            [&] {
                VgmBuilder b;
                b.sn76489(PsgClock)
                    .ym2612(Opn2Clock)
                    .dataBlock(kick, 0x01)
                    .dataBlock(snare, 0x01)
                    .opn2(0, 0x2B, 0x80);
                b.streamSetup(0, 0x02, 0, 0x2A).streamData(0, 0x01, 1, 0).streamFreq(0, 16000);
                for (int i = 0; i < 10; ++i) {
                    b.streamFastStart(0, uint16_t(i % 2), 0).wait(1800);
                    fmNote(b, uint8_t(i));
                    b.wait(400);
                }
                return b.end().build();
            } },
        { "one write a tick beside a slower stream, with the file's 8n reading bank 00",
            [&] {
                VgmBuilder b = fmFile(both);
                b.streamSetup(0, 0x02, 0, 0x2A).streamData(0, 0x00, 1, 0).streamFreq(0, 44100);
                b.streamSetup(1, 0x02, 0, 0x2A).streamData(1, 0x00, 1, 0).streamFreq(1, 8000);
                for (int i = 0; i < 10; ++i) {
                    b.streamStart(1, 600, 0x01, 450).wait(40).streamStart(0, 0, 0x01, 600).wait(700);
                    b.pcmOffset(0, 50).dac(3).dac(3).wait(3000);
                }
                return b.end().build();
            } },
        { "a loop point inside a hit, and a looping stream across it",
            [&] {
                VgmBuilder b = fmFile(both);
                b.streamSetup(0, 0x02, 0, 0x2A).streamData(0, 0x00, 1, 0).streamFreq(0, 22050);
                b.streamSetup(1, 0x02, 0, 0x2A).streamData(1, 0x00, 1, 0).streamFreq(1, 11025);
                b.streamStart(0, 0, 0x01, 600).wait(500).loopHere().wait(400);
                b.streamStart(1, 600, 0x81, 450);
                for (int i = 0; i < 6; ++i) {
                    fmNote(b, uint8_t(i));
                    b.wait(1100);
                }
                b.streamStop(1).wait(300);
                for (int i = 0; i < 6; ++i)
                    b.streamStart(0, 0, 0x01, 600).wait(1500);
                b.streamStart(0, 0, 0x01, 600).wait(700);
                return b.end().build();
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectCopiesRenderAlike(c.build());
    }
}

// A copy goes to the bank where it costs the link less than the writes, and where the writes
// would take more than the stream's share of the link; never past the bank's limits, and never
// for the PSG.
TEST(HeldCopies, CopiesGoWhereTheyRelieveTheLinkAndStayWithinTheBankLimits)
{
    const Bytes kick = drumSample(600);
    {
        SCOPED_TRACE("one hit: its writes cost less than its copy");
        const Bytes in = drumHits(kick, 16000, 1, 2205);
        EXPECT_TRUE(convertVgm(in).image == convertVgm(in, todaysForm()).image);
    }
    {
        SCOPED_TRACE("a stream to the PSG");
        VgmBuilder b;
        b.sn76489(PsgClock).dataBlock(drumSample(4000), 0x08).psg(0xC0).psg(0x08);
        b.streamSetup(0, 0x00, 0, 0xD0).streamData(0, 0x08, 1, 0);
        b.streamFreq(0, 22050).streamStart(0, 0, 0x01, 4000).wait(8000).end();
        const Bytes in = b.build();
        EXPECT_TRUE(convertVgm(in).image == convertVgm(in, todaysForm()).image);
    }
    {
        SCOPED_TRACE("one long hit at 32000 writes a second: copied although its copy is larger");
        const Bytes in = drumHits(drumSample(48000, 5), 32000, 1, 66150);
        const VgmConversion held = convertVgm(in), today = convertVgm(in, todaysForm());
        EXPECT_GT(today.peakByteRate, KorvelLinkBytesPerSecond);
        EXPECT_LT(held.peakByteRate, KorvelLinkBytesPerSecond * 60 / 100);
        // The copy, up to the tick of the last write; bank 00 stays off the device.
        EXPECT_EQ(held.uploadBytes, 7 + 47999u * 44100 / 32000 + 1);
        expectCopiesRenderAlike(in);
    }
    {
        SCOPED_TRACE("dense hits of more samples than the bank may hold");
        VgmBuilder b;
        b.sn76489(PsgClock).ym2612(Opn2Clock).opn2(0, 0x2B, 0x80);
        for (int i = 0; i < 8; ++i)
            b.dataBlock(drumSample(20000, i), 0x01); // a bank the device never holds itself
        b.streamSetup(0, 0x02, 0, 0x2A).streamData(0, 0x01, 1, 0).streamFreq(0, 32000);
        for (int i = 0; i < 16; ++i) {
            b.streamStart(0, uint32_t(20000 * (i % 8)), 0x01, 20000).wait(27563);
            fmNote(b, uint8_t(i));
        }
        const Bytes in = b.end().build();
        const VgmConversion held = convertVgm(in);
        EXPECT_GT(held.uploadBytes, 2 * 27563u);
        EXPECT_LE(held.uploadBytes, 7 + HeldCopiesMaxBankBytes);
        EXPECT_LE(held.uploadBytes, HeldCopiesMaxUploadSeconds * KorvelLinkBytesPerSecond);
        expectCopiesRenderAlike(in);
    }
}

// A seek starts the track part-way from an image of the state there: inside a burst of a copy, it
// must sound as the seek into the same file with the stream's writes as commands of their own.
TEST(HeldCopies, ASeekIntoACopyPlaysOnAsTheSeekIntoTheWrites)
{
    const Bytes in = drumHits(drumSample(600), 16000, 14, 2205);
    const VgmConversion held = convertVgm(in), today = convertVgm(in, todaysForm());
    ASSERT_FALSE(held.image == today.image);
    auto seek = [](const Bytes& image, uint32_t target) {
        const VGM::SeekResult s = VGM::seekImage(
            QByteArray(reinterpret_cast<const char*>(image.data()), int(image.size())), target);
        EXPECT_TRUE(s.error.isEmpty()) << s.error.toStdString();
        return Bytes(s.image.begin(), s.image.end());
    };
    // Inside a hit, just after one, and between two.
    for (uint32_t target : { 2205u * 3 + 120, 2205u * 5 + 700, 2205u * 9 + 1900 }) {
        SCOPED_TRACE(target);
        const Bytes a = seek(held.image, target), b = seek(today.image, target);
        EXPECT_EQ(firstDifference(vgmtest::renderImage(a, 20000), vgmtest::renderImage(b, 20000)), -1);
    }
}

} // namespace
