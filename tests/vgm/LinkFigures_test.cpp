// What an image costs the real device's link: the upload before the first note, the command bytes
// of the busiest second and on average over the track's length, as the stream player sends them.
// marlinet-render --info prints the same figures the window warns by.
#include "Renderer.h"
#include "VgmBuilder.h"
#include "VgmConverter.h"
#include "VgmImage.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <sstream>
#include <string>

using vgmtest::Bytes;
using vgmtest::VgmBuilder;

namespace {

LinkFigures figures(const Bytes& image)
{
    return linkFigures(image.data(), image.size());
}

TEST(LinkFigures, CountTheUploadAndEachSecondsCommandsOverTheTracksLength)
{
    struct Case {
        const char* name;
        Bytes image;
        uint32_t upload, peak, average;
        uint64_t link;
    };
    VgmBuilder plain;
    plain.sn76489(3579545).dataBlock(Bytes(100, 0x80));
    for (int i = 0; i < 10; ++i)
        plain.psg(0x90);
    plain.wait(44100); // 61 44 AC: second 0 holds 20 + 3 bytes
    for (int i = 0; i < 5; ++i)
        plain.psg(0x9F);
    plain.wait(44100).end(); // second 1: 10 + 3; the end command lies at the track's end

    // A second of intro, then a loop of half a second that the header's length plays three times.
    VgmBuilder looping;
    looping.sn76489(3579545).psg(0x90).psg(0x91).wait(44100).loopHere();
    looping.psg(0x92).psg(0x93).psg(0x94).wait(22050).end().totalSamples(44100 + 3 * 22050);

    // 4 seconds of raw PCM: its inline burst brings 22050 bytes each second.
    const Bytes pcm = VGM::pcmImage(Bytes(176400, 0x80).data(), 176400);

    const Case cases[] = {
        { "commands by the second", plain.build(), 107, 23, 18, 107 + 36 },
        // Intro 7 bytes; each pass of the loop 9 and its end command: 7 + 3 * 10 in 2.5 s. The
        // second after the intro holds a pass and the next one but its end command.
        { "a loop played for the track's length", looping.build(), 0, 19, 37 * 44100 / 110250, 37 },
        { "an inline burst as it plays", pcm, 0, 9 + 22050, 22052, 9 + 88200 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LinkFigures f = figures(c.image);
        EXPECT_EQ(f.uploadBytes, c.upload);
        EXPECT_EQ(f.peakByteRate, c.peak);
        EXPECT_EQ(f.averageByteRate, c.average);
        EXPECT_EQ(f.linkBytes, c.link);
        EXPECT_DOUBLE_EQ(f.uploadSeconds(), c.upload / 25000.0);
    }
}

TEST(LinkFigures, HostileHeadersAndCommandsStayInsideTheImage)
{
    VgmBuilder b;
    b.sn76489(3579545).psg(0x90).wait(100).end();
    const Bytes good = b.build();
    auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes out = good;
        out.resize(std::max(out.size(), at + bytes.size()));
        std::copy(bytes.begin(), bytes.end(), out.begin() + long(at));
        return out;
    };
    const uint8_t data = 0x80;
    const struct {
        const char* name;
        Bytes image;
    } cases[] = {
        { "too short for a header", Bytes(good.begin(), good.begin() + 0x30) },
        { "data offset past the end", with(0x34, { 0xF0, 0xFF, 0xFF, 0xFF }) },
        { "GD3 offset inside the header", with(0x14, { 0x04, 0, 0, 0 }) },
        { "a leading block longer than the image", with(data, { 0x67, 0x66, 0, 0xFF, 0xFF, 0xFF, 0x7F }) },
        { "an inline burst longer than the image", with(data, { 0x97, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF }) },
        { "a loop offset past the end", with(0x1C, { 0xF0, 0xFF, 0xFF, 0xFF }) },
        // The loop point on the end command: a loop that takes no time, and 2^32 ticks to fill.
        { "a loop of no time",
            with(0x18, { 0xFF, 0xFF, 0xFF, 0xFF, data + 5 - 0x1C, 0, 0, 0, 0x10, 0, 0, 0 }) },
        { "no length", with(0x18, { 0, 0, 0, 0 }) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LinkFigures f = figures(c.image);
        EXPECT_LE(f.linkBytes, c.image.size());
        EXPECT_LE(f.peakByteRate, c.image.size());
    }
}

// The window's figures are the converter's, and --info prints them.
TEST(LinkFigures, InfoPrintsTheFiguresTheConversionGives)
{
    VgmBuilder b;
    b.sn76489(3579545).ym2612(7670453).dataBlock(vgmtest::drumSample(600)).opn2(0, 0x2B, 0x80);
    b.streamSetup(0, 0x02, 0, 0x2A).streamData(0, 0x00, 1, 0).streamFreq(0, 22050);
    for (int i = 0; i < 20; ++i)
        b.streamStart(0, 0, 0x01, 600).wait(2205);
    const Bytes in = b.end().build();
    const VgmConversion c = convertVgm(in);
    ASSERT_TRUE(c.ok());
    ASSERT_GT(c.uploadBytes, 0u);

    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("in.vgm")).toStdString();
    ASSERT_TRUE(vgmtest::writeFile(path, in));
    std::ostringstream out, err;
    ASSERT_EQ(0, render::run({ "--info", path }, out, err)) << err.str();
    char upload[16];
    std::snprintf(upload, sizeof upload, "%.2f", c.uploadBytes / 25000.0);
    for (const std::string& key : { "\"link_bytes\": " + std::to_string(c.linkBytes),
             "\"upload_bytes\": " + std::to_string(c.uploadBytes),
             "\"upload_seconds\": " + std::string(upload),
             "\"peak_stream_bytes_per_s\": " + std::to_string(c.peakByteRate),
             "\"average_stream_bytes_per_s\": " + std::to_string(c.averageByteRate) })
        EXPECT_NE(std::string::npos, out.str().find(key)) << key << " in " << out.str();
}

} // namespace
