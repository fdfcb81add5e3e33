/*
 * Checks, byte for byte, the images made from raw PCM and the 128-byte header in front of them.
 * The conversion keeps every second byte and counts two samples for each one kept, so the lengths
 * in the header follow the input and not the stored data. bytesOf turns the Qt array into unsigned
 * bytes, so values from 0x80 up compare without a sign.
 */
#include "VGM.h"
#include "VgmBuilder.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using vgmtest::Bytes;

static Bytes bytesOf(const QByteArray& a) { return Bytes(a.begin(), a.end()); }

TEST(PcmToVgm, WorkedExampleOfFourBytes)
{
    // The 12 bytes after the header are three to switch the DAC on, six for the burst with its
    // count, two kept samples and the end command. The tag offset 120 counts from 0x14, so it
    // points at 140, the end of the image.
    const Bytes image = bytesOf(VGM::pcmToVgm(QByteArray("\x80\x81\x82\x83", 4)));
    ASSERT_EQ(140u, image.size());
    const Bytes commands(image.begin() + 128, image.end());
    EXPECT_EQ((Bytes{0x52, 0x2B, 0x80, 0x97, 0xFE, 0x02, 0x00, 0x00, 0x00, 0x80, 0x82, 0x66}), commands);
    EXPECT_EQ(4u, vgmtest::le32(image, 0x18));
    EXPECT_EQ(136u, vgmtest::le32(image, 0x04));
    EXPECT_EQ(120u, vgmtest::le32(image, 0x14));
}

TEST(PcmToVgm, KeepsEvenBytesAndCountsTwoSamplesEach)
{
    struct Case {
        int size;
        uint32_t kept;
    };
    // An odd size keeps its last byte: 5 bytes keep indices 0, 2 and 4 and last 6 samples.
    for (Case c : {Case{0, 0}, Case{5, 3}, Case{44100, 22050}}) {
        QByteArray pcm(c.size, '\0');
        for (int i = 0; i < c.size; ++i)
            pcm[i] = static_cast<char>(i);
        const Bytes image = bytesOf(VGM::pcmToVgm(pcm));
        SCOPED_TRACE(c.size);
        ASSERT_EQ(138u + c.kept, image.size());
        EXPECT_EQ(c.kept, vgmtest::le32(image, 128 + 5));
        EXPECT_EQ(2 * c.kept, vgmtest::le32(image, 0x18));
        for (uint32_t i = 0; i < c.kept; ++i)
            ASSERT_EQ(static_cast<uint8_t>(2 * i), image[128 + 9 + i]);
        EXPECT_EQ(0x66, image.back());
    }
}

TEST(PcmToVgm, UnreadableFileConvertsAsEmpty)
{
    const Bytes image = bytesOf(VGM::pcmFileToVgm(QStringLiteral("/nonexistent/for/sure.pcm")));
    EXPECT_EQ((Bytes{0x52, 0x2B, 0x80, 0x97, 0xFE, 0, 0, 0, 0, 0x66}), Bytes(image.begin() + 128, image.end()));
    EXPECT_EQ(0u, vgmtest::le32(image, 0x18));
}

TEST(GenerateHeader, FieldsOfTheSilentStopImage)
{
    // The sample count -1 is stored as all ones; a loop position of 0 means no loop and stays 0.
    const Bytes h = bytesOf(VGM::generateHeader(QByteArray(), -1, 0, 0, false));
    ASSERT_EQ(128u, h.size());
    EXPECT_EQ((Bytes{'V', 'g', 'm', ' '}), Bytes(h.begin(), h.begin() + 4));
    EXPECT_EQ(124u, vgmtest::le32(h, 0x04));
    EXPECT_EQ(0x150u, vgmtest::le32(h, 0x08));
    EXPECT_EQ(3579545u, vgmtest::le32(h, 0x0C));
    EXPECT_EQ(3579545u, vgmtest::le32(h, 0x10));
    EXPECT_EQ(108u, vgmtest::le32(h, 0x14));
    EXPECT_EQ(0xFFFFFFFFu, vgmtest::le32(h, 0x18));
    EXPECT_EQ(0u, vgmtest::le32(h, 0x1C));
    EXPECT_EQ(3u, vgmtest::le16(h, 0x28));
    EXPECT_EQ(15, h[0x2A]);
    EXPECT_EQ(7680000u, vgmtest::le32(h, 0x2C));
    EXPECT_EQ(76u, vgmtest::le32(h, 0x34));
    EXPECT_EQ(1789773u, vgmtest::le32(h, 0x74));
    for (size_t i : {0x20, 0x24, 0x2B, 0x30, 0x38, 0x70, 0x78, 0x7F})
        EXPECT_EQ(0, h[i]) << i;
}

TEST(GenerateHeader, LoopOffsetIsStoredRelativeAndTrailingDataCounts)
{
    const QByteArray commands(10, '\x66');
    // Position 0x80 less the field's own 0x1C gives 100. The 7 trailing bytes count in the file
    // length, while the tag offset stops before them: 128 + 10 - 20 = 118.
    const Bytes looped = bytesOf(VGM::generateHeader(commands, 100, 0x80, 7, false));
    EXPECT_EQ(100u, vgmtest::le32(looped, 0x1C));
    EXPECT_EQ(10u + 124u + 7u, vgmtest::le32(looped, 0x04));
    EXPECT_EQ(118u, vgmtest::le32(looped, 0x14));
}
