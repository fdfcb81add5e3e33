// marlinet-render as a user meets it: WAV export at the pitch each chip's formula gives, lengths,
// loops and fade, --info, and its errors and exit codes.
#include "Analysis.h"
#include "Renderer.h"
#include "VgmBuilder.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <sstream>

using vgmtest::Bytes;
using vgmtest::VgmBuilder;

namespace {

class Render : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }

    std::string write(const std::string& name, const Bytes& bytes)
    {
        const std::string p = path(name);
        EXPECT_TRUE(vgmtest::writeFile(p, bytes));
        return p;
    }

    int run(std::vector<std::string> args)
    {
        std::ostringstream out, err;
        const int status = render::run(args, out, err);
        stdout_ = out.str();
        stderr_ = err.str();
        return status;
    }

    // Renders bytes and returns the left channel.
    std::vector<int16_t> renderLeft(const Bytes& vgm, std::vector<std::string> extra = {})
    {
        const std::string in = write("in.vgm", vgm), out = path("out.wav");
        std::vector<std::string> args = {in, out};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(0, run(args)) << stderr_;
        analysis::Wav wav;
        EXPECT_TRUE(analysis::readWav(out, wav));
        EXPECT_EQ(44100, wav.sampleRate);
        EXPECT_EQ(2, wav.channels);
        frames_ = wav.samples.size() / 2;
        return analysis::channel(wav.samples, 2, 0);
    }

    QTemporaryDir dir;
    std::string stdout_, stderr_;
    size_t frames_ = 0;
};

const double PsgClock = 3579545;

Bytes snTone(int n)
{
    return VgmBuilder().sn76489(3579545).psg(static_cast<uint8_t>(0x80 | (n & 15))).psg(static_cast<uint8_t>(n >> 4))
        .psg(0x90).wait(2 * 44100).end().build();
}

Bytes ayTone(int tp)
{
    return VgmBuilder().version(0x151).sn76489(3579545).ay8910(1789773).ay(7, 0x3E)
        .ay(0, static_cast<uint8_t>(tp & 0xFF)).ay(1, static_cast<uint8_t>(tp >> 8)).ay(8, 15)
        .wait(2 * 44100).end().build();
}

// Channel 1 on algorithm 7 with one audible operator (operator 4, MUL 1, DT 0).
Bytes opn2Tone(int fnum, int block)
{
    VgmBuilder b;
    b.sn76489(3579545).ym2612(7670453);
    for (uint8_t o : {0, 4, 8})
        b.opn2(0, static_cast<uint8_t>(0x40 + o), 0x7F);
    b.opn2(0, 0x3C, 0x01).opn2(0, 0x4C, 0x00).opn2(0, 0x5C, 0x1F).opn2(0, 0x6C, 0).opn2(0, 0x7C, 0)
        .opn2(0, 0x8C, 0x0F);
    b.opn2(0, 0xB0, 0x07).opn2(0, 0xB4, 0xC0);
    b.opn2(0, 0xA4, static_cast<uint8_t>(block << 3 | fnum >> 8)).opn2(0, 0xA0, static_cast<uint8_t>(fnum & 0xFF));
    b.opn2(0, 0x28, 0xF0);
    return b.wait(2 * 44100).end().build();
}

// Channel 1 with the user instrument as a plain sine: carrier MULT 1 sustained, modulator silent.
Bytes opllTone(int fnum, int block)
{
    VgmBuilder b;
    b.sn76489(3579545).ym2413(3579545);
    const uint8_t patch[8] = {0x21, 0x21, 0x3F, 0x00, 0xF0, 0xF0, 0x0F, 0x00};
    for (int r = 0; r < 8; ++r)
        b.opll(static_cast<uint8_t>(r), patch[r]);
    b.opll(0x30, 0x00).opll(0x10, static_cast<uint8_t>(fnum & 0xFF))
        .opll(0x20, static_cast<uint8_t>(0x10 | block << 1 | fnum >> 8));
    return b.wait(2 * 44100).end().build();
}

} // namespace

TEST_F(Render, EachChipPlaysThePitchItsFormulaGives)
{
    struct Case {
        const char* chip;
        Bytes vgm;
        double hz;
    };
    const Case cases[] = {
        {"SN76489", snTone(254), PsgClock / (32 * 254)},
        {"SN76489 low", snTone(1000), PsgClock / (32 * 1000)},
        {"AY-3-8910", ayTone(254), PsgClock / (32 * 254)},
        {"AY-3-8910 low", ayTone(2000), PsgClock / (32 * 2000)},
        {"YM2612", opn2Tone(650, 4), 650 * (7670453.0 / 144) / std::pow(2.0, 21 - 4)},
        {"YM2612 high", opn2Tone(1300, 5), 1300 * (7670453.0 / 144) / std::pow(2.0, 21 - 5)},
        {"YM2413", opllTone(290, 4), 290 * (3579545.0 / 72) / std::pow(2.0, 19 - 4)},
        {"YM2413 low", opllTone(300, 2), 300 * (3579545.0 / 72) / std::pow(2.0, 19 - 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip);
        const std::vector<int16_t> left = renderLeft(c.vgm);
        const std::vector<int16_t> steady = analysis::slice(left, 22050, 44100);
        ASSERT_GT(analysis::rms(steady), 300);
        EXPECT_NEAR(0, analysis::cents(analysis::pitch(steady, 44100, 40, 4000), c.hz), 5) << c.hz;
    }
}

TEST_F(Render, LengthsFollowTheHeaderLoopsAndFade)
{
    VgmBuilder plain;
    plain.sn76489(3579545).psg(0x90).psg(0x8F).psg(0x03).wait(30000).end();
    renderLeft(plain.build());
    EXPECT_EQ(30000u, frames_);

    VgmBuilder looped;
    looped.sn76489(3579545).psg(0x90).psg(0x8F).psg(0x03).wait(10000).loopHere().wait(20000).end();
    const std::vector<int16_t> left = renderLeft(looped.build());
    EXPECT_EQ(10000u + 2 * 20000u + 3 * 44100u, frames_); // intro, two loops, 3 s fade
    EXPECT_GT(analysis::rms(analysis::slice(left, 50000, 4410)), 1000);
    EXPECT_LT(analysis::rms(analysis::slice(left, frames_ - 441, 441)), 20); // faded out

    renderLeft(looped.build(), {"--loops", "0", "--fade-ms", "0"});
    EXPECT_EQ(10000u, frames_);
    renderLeft(looped.build(), {"--seconds", "1.5"});
    EXPECT_EQ(66150u, frames_);
}

TEST_F(Render, MuteMaskSilencesVoices)
{
    const std::vector<int16_t> muted = renderLeft(snTone(254), {"--mute", "1"});
    EXPECT_LT(analysis::rms(analysis::slice(muted, 22050, 22050)), 5);
}

TEST_F(Render, PcmFilesPlayAsThePlayerConvertsThem)
{
    Bytes pcm(44100);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<uint8_t>(128 + 100 * std::sin(2 * M_PI * 441 * static_cast<double>(i) / 44100));
    const std::string in = write("tone.pcm", pcm), out = path("tone.wav");
    ASSERT_EQ(0, run({in, out})) << stderr_;
    analysis::Wav wav;
    ASSERT_TRUE(analysis::readWav(out, wav));
    EXPECT_EQ(44100u, wav.samples.size() / 2);
    const std::vector<int16_t> left = analysis::slice(analysis::channel(wav.samples, 2, 0), 4410, 22050);
    EXPECT_NEAR(0, analysis::cents(analysis::pitch(left, 44100, 100, 4000), 441), 5);
}

TEST_F(Render, InfoPrintsTheTrackAsJson)
{
    vgmtest::Gd3Tag tag;
    tag.titleEn = u"Song \"quoted\"";
    tag.gameEn = u"Game";
    tag.notes = u"Café";
    VgmBuilder b;
    b.sn76489(3579545).ym2612(7670453).psg(0x9F).wait(441000).end().gd3(tag);
    const std::string in = write("i.vgm", b.build());
    ASSERT_EQ(0, run({"--info", in})) << stderr_;
    for (const char* key : {"\"system\": \"Sega SMS/Genesis\"", "\"game\": \"Game\"", "\"song\": \"Song \\\"quoted\\\"\"",
                            "\"comment\": \"Café\"", "\"length_ms\": 10000", "\"intro_ms\": 10000", "\"loop_ms\": 0",
                            "\"voice_count\": 8", "\"FM 1\"", "\"PSG\"", "{\"name\": \"YM2612\", \"clock\": 7670453}",
                            "{\"name\": \"SN76489\", \"clock\": 3579545}", "\"author\": \"\"", "\"dumper\": \"\""})
        EXPECT_NE(std::string::npos, stdout_.find(key)) << key << " in " << stdout_;
    // Options may follow the file.
    EXPECT_EQ(0, run({in, "--info"}));
}

TEST_F(Render, ErrorsAreOneLineWithTheirExitStatus)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const std::string notVgm = write("bad.vgm", Bytes(100, 'x'));
    const std::string good = write("good.vgm", snTone(300));
    const Case cases[] = {
        {{}, 2, "give an input file"},
        {{good}, 2, "give an input file"},
        {{good, path("o.wav"), "--loops"}, 2, "--loops needs a value"},
        {{good, path("o.wav"), "--bass", "500"}, 2, "--bass"},
        {{good, path("o.wav"), "--frobnicate"}, 2, "unknown option --frobnicate"},
        {{path("missing.vgm"), path("o.wav")}, 1, "missing.vgm: No such file or directory"},
        {{notVgm, path("o.wav")}, 1, "Wrong file type for this emulator"},
        {{"--info", notVgm}, 1, "Wrong file type for this emulator"},
        {{good, path("no/such/dir/o.wav")}, 1, "o.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.status, run(c.args));
        EXPECT_NE(std::string::npos, stderr_.find(c.message)) << stderr_;
        EXPECT_EQ(0u, stderr_.find("marlinet-render: ")) << stderr_;
    }
    EXPECT_EQ(0, run({good, path("o.wav")}));
    EXPECT_TRUE(stderr_.empty()) << stderr_;
}

// A loop that is the whole track (loop point at the first command, no intro) loops like any other.
TEST_F(Render, WholeTrackLoopRendersTwoLoopsAndTheFade)
{
    VgmBuilder whole;
    whole.sn76489(3579545).loopHere().psg(0x90).psg(0x8F).psg(0x03).wait(20000).end();
    const std::vector<int16_t> left = renderLeft(whole.build());
    EXPECT_EQ(2 * 20000u + 3 * 44100u, frames_);
    EXPECT_GT(analysis::rms(analysis::slice(left, 30000, 4410)), 1000) << "the second pass sounds";
    EXPECT_LT(analysis::rms(analysis::slice(left, frames_ - 441, 441)), 20);
}
