// marlinet-render with published-format files: it renders what the player plays (the converted
// image, .vgz included), writes that image with --convert, and names what was left out on the
// error stream and in the "dropped" key of --info.
#include "Analysis.h"
#include "Renderer.h"
#include "VgmBuilder.h"
#include "VgmConverter.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sstream>

using vgmtest::Bytes;
using vgmtest::VgmBuilder;

namespace {

// Runs the renderer in-process, with a temporary folder for each test. run() replaces stdout_ and
// stderr_ on every call, so a check sees only the output of the latest run.
class RenderConvert : public ::testing::Test {
protected:
    std::string path(const std::string& name) const
    {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }
    int run(const std::vector<std::string>& args)
    {
        std::ostringstream out, err;
        const int status = render::run(args, out, err);
        stdout_ = out.str();
        stderr_ = err.str();
        return status;
    }
    QTemporaryDir dir;
    std::string stdout_, stderr_;
};

// Builds a file that needs converting: a DAC stream over two data blocks, and a clock at 0x30 with
// a single YM2151 write (0x54), the one command the tests expect to be left out. The stream's 128
// bytes last 16 ms at 8000 a second, well within the wait of 4410 samples, which is 100 ms.
Bytes published()
{
    VgmBuilder b;
    b.sn76489(3579545)
        .ym2612(7670453)
        .set32(0x30, 3579545)
        .dataBlock(Bytes(64, 0xF0))
        .dataBlock(Bytes(64, 0x10));
    b.opn2(0, 0x2B, 0x80).raw({ 0x54, 0x08, 0x00 }).streamSetup(0, 0x02, 0, 0x2A).streamData(0, 0, 1, 0);
    b.streamFreq(0, 8000).streamStart(0, 0, 0x03, 0).wait(4410).end();
    return b.build();
}

TEST_F(RenderConvert, ConvertWritesTheImageThePlayerPlays)
{
    const Bytes in = published();
    const std::string src = path("in.vgz");
    ASSERT_TRUE(vgmtest::writeFile(src, vgmtest::gzip(in)));
    ASSERT_EQ(0, run({ src, "--convert", path("out.vgm") })) << stderr_;
    // The source was compressed, the expected image comes from the plain bytes: packing must make
    // no difference. Leaving a command out still counts as success, with status 0.
    EXPECT_TRUE(vgmtest::readFile(path("out.vgm")) == convertVgm(in).image);
    EXPECT_EQ("marlinet-render: " + src + ": YM2151: not on the Korvel, 1 command left out\n", stderr_);
    // The written image needs nothing more.
    EXPECT_TRUE(convertVgm(vgmtest::readFile(path("out.vgm"))).unchanged);
}

TEST_F(RenderConvert, RendersTheConvertedImageAndListsWhatWasDropped)
{
    const Bytes in = published();
    ASSERT_TRUE(vgmtest::writeFile(path("in.vgm"), in));
    ASSERT_TRUE(vgmtest::writeFile(path("in.vgz"), vgmtest::gzip(in)));
    // 0xBF has every bit set but bit 6. Both runs use the same mask, so their samples can be
    // compared directly.
    ASSERT_EQ(0, run({ path("in.vgm"), path("a.wav"), "--mute", "0xBF" })) << stderr_;
    ASSERT_EQ(0, run({ path("in.vgz"), path("b.wav"), "--mute", "0xBF" })) << stderr_;
    analysis::Wav a, b;
    ASSERT_TRUE(analysis::readWav(path("a.wav"), a));
    ASSERT_TRUE(analysis::readWav(path("b.wav"), b));
    EXPECT_TRUE(a.samples == b.samples);
    EXPECT_GT(analysis::rms(analysis::channel(a.samples, 2, 0)), 100.0); // the stream's samples sound

    ASSERT_EQ(0, run({ "--info", path("in.vgz") })) << stderr_;
    EXPECT_NE(
        std::string::npos, stdout_.find("\"dropped\": [\"YM2151: not on the Korvel, 1 command left out\"]"))
        << stdout_;
    // The counterpart: with nothing left out, the key is still printed, with an empty list.
    VgmBuilder plain;
    plain.sn76489(3579545).wait(100).end();
    ASSERT_TRUE(vgmtest::writeFile(path("p.vgm"), plain.build()));
    ASSERT_EQ(0, run({ "--info", path("p.vgm") }));
    EXPECT_NE(std::string::npos, stdout_.find("\"dropped\": []")) << stdout_;

    Bytes cut = vgmtest::gzip(in);
    // A gzip file ends in an 8-byte trailer, so dropping 9 bytes also takes the last byte of the
    // compressed data.
    cut.resize(cut.size() - 9);
    ASSERT_TRUE(vgmtest::writeFile(path("cut.vgz"), cut));
    EXPECT_EQ(1, run({ path("cut.vgz"), path("c.wav") }));
    EXPECT_EQ("marlinet-render: " + path("cut.vgz") + ": gzip data cut short\n", stderr_);
}

} // namespace
