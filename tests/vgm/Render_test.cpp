// SPDX-License-Identifier: GPL-3.0-or-later
// marlinet-render as a user meets it: WAV export at the pitch each chip's formula gives, lengths,
// loops and fade, --info, and its errors and exit codes.
#include "Analysis.h"
#include "Emulation.h"
#include "Renderer.h"
#include "VgmBuilder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; the spawned renderer gets the test's own
// environment through it.
extern char** environ;

using vgmtest::Bytes;
using vgmtest::VgmBuilder;

namespace {

// Each test gets a fresh temporary folder, deleted with the fixture. The renderer is called as a
// function inside the test process, so its arguments, output and status are plain values; the
// interrupt test alone starts the real program.
class Render : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }

    // Returns the full path, ready to use as an argument. A failed write is recorded but does not
    // stop the test.
    std::string write(const std::string& name, const Bytes& bytes)
    {
        const std::string p = path(name);
        EXPECT_TRUE(vgmtest::writeFile(p, bytes));
        return p;
    }

    // Both captured streams are replaced on each call, so check stdout_ and stderr_ before running
    // again.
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
        // The two names are fixed: a second call in the same test overwrites the earlier input and
        // output.
        const std::string in = write("in.vgm", vgm), out = path("out.wav");
        std::vector<std::string> args = {in, out};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(0, run(args)) << stderr_;
        analysis::Wav wav;
        EXPECT_TRUE(analysis::readWav(out, wav));
        EXPECT_EQ(44100, wav.sampleRate);
        EXPECT_EQ(2, wav.channels);
        // Samples are interleaved left and right, so a frame is two of them. Tests read the length
        // from here after the call.
        frames_ = wav.samples.size() / 2;
        return analysis::channel(wav.samples, 2, 0);
    }

    QTemporaryDir dir;
    std::string stdout_, stderr_;
    size_t frames_ = 0;
};

// A double, so the expected pitches below divide without truncation: 3579545 / (32 * 254) is about
// 440.4 Hz.
const double PsgClock = 3579545;

// Two seconds of the first square at full volume. The period n has ten bits, so it must stay below
// 1024: the latch byte carries the low four and the next byte the upper six. For n = 254 (0xFE)
// the bytes are 0x8E and 0x0F.
Bytes snTone(int n)
{
    return VgmBuilder().sn76489(3579545).psg(static_cast<uint8_t>(0x80 | (n & 15))).psg(static_cast<uint8_t>(n >> 4))
        .psg(0x90).wait(2 * 44100).end().build();
}

// Two seconds of tone on channel A at fixed volume 15. Register 7 enables by clear bits, so 0x3E
// leaves that one tone on and all noise off. The 12-bit period is split over registers 0 and 1:
// 2000 (0x7D0) gives 0xD0 and 0x07.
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
    // Algorithm 7 sends every operator straight to the output, so the other three must be put at
    // the greatest attenuation or they would add to the tone.
    for (uint8_t o : {0, 4, 8})
        b.opn2(0, static_cast<uint8_t>(0x40 + o), 0x7F);
    // Operator 4 gets no attenuation, the fastest attack and no decay, so the level holds for the
    // whole measurement.
    b.opn2(0, 0x3C, 0x01).opn2(0, 0x4C, 0x00).opn2(0, 0x5C, 0x1F).opn2(0, 0x6C, 0).opn2(0, 0x7C, 0)
        .opn2(0, 0x8C, 0x0F);
    b.opn2(0, 0xB0, 0x07).opn2(0, 0xB4, 0xC0);
    // The high byte goes first because the chip holds it until the low byte is written, then takes
    // both. For fnum 650 (0x28A) and block 4 they are 0x22 and 0x8A.
    b.opn2(0, 0xA4, static_cast<uint8_t>(block << 3 | fnum >> 8)).opn2(0, 0xA0, static_cast<uint8_t>(fnum & 0xFF));
    // Key-on for all four operators of channel 1, last so that the note starts with its registers
    // complete.
    b.opn2(0, 0x28, 0xF0);
    return b.wait(2 * 44100).end().build();
}

// Channel 1 with the user instrument as a plain sine: carrier MULT 1 sustained, modulator silent.
Bytes opllTone(int fnum, int block)
{
    VgmBuilder b;
    b.sn76489(3579545).ym2413(3579545);
    // Register 2 (0x3F) puts the modulator at its greatest attenuation, and the zero in register 3
    // means no feedback and an unclipped sine, so the carrier is heard unmodulated.
    const uint8_t patch[8] = {0x21, 0x21, 0x3F, 0x00, 0xF0, 0xF0, 0x0F, 0x00};
    for (int r = 0; r < 8; ++r)
        b.opll(static_cast<uint8_t>(r), patch[r]);
    // Instrument 0 selects the patch just loaded, at full volume. The last write holds the key
    // bit, the block and the ninth bit of fnum, which must be below 512: fnum 290 with block 4
    // gives 0x22 and then 0x19.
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
    // The AY rows can use the SN76489 formula because that chip runs at half the clock and divides
    // by 16 instead of 32. The FM rows scale fnum by the chip's sample rate and the block: YM2612
    // 650 in block 4 is about 264.2 Hz, YM2413 290 in block 4 about 440.0 Hz. The second row of
    // each chip exercises other high bits of the period, or another block.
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
        // One second starting half a second in, clear of the attack and of the end of the track.
        const std::vector<int16_t> steady = analysis::slice(left, 22050, 44100);
        // Stops here on near silence, where a measured pitch would mean nothing.
        ASSERT_GT(analysis::rms(steady), 300);
        // Five cents is about 0.3 %, or 1.3 Hz at 440 Hz.
        EXPECT_NEAR(0, analysis::cents(analysis::pitch(steady, 44100, 40, 4000), c.hz), 5) << c.hz;
    }
}

TEST_F(Render, LengthsFollowTheHeaderLoopsAndFade)
{
    VgmBuilder plain;
    plain.sn76489(3579545).psg(0x90).psg(0x8F).psg(0x03).wait(30000).end();
    renderLeft(plain.build());
    // Without a loop point the length is exactly the waits, with no fade added.
    EXPECT_EQ(30000u, frames_);

    VgmBuilder looped;
    looped.sn76489(3579545).psg(0x90).psg(0x8F).psg(0x03).wait(10000).loopHere().wait(20000).end();
    const std::vector<int16_t> left = renderLeft(looped.build());
    EXPECT_EQ(10000u + 2 * 20000u + 3 * 44100u, frames_); // intro, two loops, 3 s fade
    // Frame 50000 is where the second loop ends and the fade begins, so the sound must still be
    // near full level there.
    EXPECT_GT(analysis::rms(analysis::slice(left, 50000, 4410)), 1000);
    EXPECT_LT(analysis::rms(analysis::slice(left, frames_ - 441, 441)), 20); // faded out

    // No loops and no fade leave the intro alone.
    renderLeft(looped.build(), {"--loops", "0", "--fade-ms", "0"});
    EXPECT_EQ(10000u, frames_);
    // The given time is the whole length, in place of the 182,300 frames from loops and fade: 1.5
    // * 44100 = 66150.
    renderLeft(looped.build(), {"--seconds", "1.5"});
    EXPECT_EQ(66150u, frames_);
}

TEST_F(Render, MuteMaskSilencesVoices)
{
    // Bit 0 of the mask is the first square, the one voice snTone uses.
    const std::vector<int16_t> muted = renderLeft(snTone(254), {"--mute", "1"});
    EXPECT_LT(analysis::rms(analysis::slice(muted, 22050, 22050)), 5);
}

TEST_F(Render, PcmFilesPlayAsThePlayerConvertsThem)
{
    // One unsigned byte per frame, centred on 128, so 44100 bytes make one second. At 441 Hz a
    // period is exactly 100 bytes.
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
    // 441000 samples are 10 seconds. With no loop the intro is the whole length and the loop is 0.
    b.sn76489(3579545).ym2612(7670453).psg(0x9F).wait(441000).end().gd3(tag);
    const std::string in = write("i.vgm", b.build());
    ASSERT_EQ(0, run({"--info", in})) << stderr_;
    // Literal fragments, so the spacing after each colon counts but the order of the fields does
    // not. Tags that were not set must still appear, as empty strings.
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
    // Status 2 is a wrong command line, 1 a file that cannot be used. 0.00001 seconds is above
    // zero but only 0.44 of a frame, so it is refused like 0. An unknown option wins even when
    // --help follows it.
    const Case cases[] = {
        {{}, 2, "give an input file"},
        {{good}, 2, "give an input file"},
        {{good, path("o.wav"), "--loops"}, 2, "--loops needs a value"},
        {{good, path("o.wav"), "--bass", "500"}, 2, "--bass"},
        {{good, path("o.wav"), "--frobnicate"}, 2, "unknown option --frobnicate"},
        {{path("missing.vgm"), path("o.wav")}, 1, "missing.vgm: No such file or directory"},
        {{notVgm, path("o.wav")}, 1, "Wrong file type for this emulator"},
        {{"--info", notVgm}, 1, "Wrong file type for this emulator"},
        {{"--notes"}, 2, "--notes takes one file"},
        {{"--notes", good, path("o.wav")}, 2, "--notes takes one file"},
        {{"--notes", good, "--info"}, 2, "--info and --notes"},
        {{"--notes", notVgm}, 1, "Wrong file type for this emulator"},
        {{"--notes", path("missing.vgm")}, 1, "missing.vgm: No such file or directory"},
        {{good, path("no/such/dir/o.wav")}, 1, "o.wav"},
        {{good, path("o.wav"), "--seconds", "0"}, 2, "--seconds takes a number of seconds above 0"},
        {{"--seconds", "0.00001", good, path("o.wav")}, 2, "--seconds takes a number of seconds above 0"},
        {{good, path("o.mp3")}, 2, "o.mp3: the output is a WAV file; give it a .wav name"},
        {{good, path("o.FLAC")}, 2, "o.FLAC: the output is a WAV file"},
        {{good, path("o.wav.ogg")}, 2, "o.wav.ogg: the output is a WAV file"},
        {{"--frobnicate", "--help"}, 2, "unknown option --frobnicate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.status, run(c.args));
        EXPECT_NE(std::string::npos, stderr_.find(c.message)) << stderr_;
        // Position 0, not merely found: the line must begin with the program's name.
        EXPECT_EQ(0u, stderr_.find("marlinet-render: ")) << stderr_;
    }
    EXPECT_EQ(0, run({good, path("o.wav")}));
    EXPECT_TRUE(stderr_.empty()) << stderr_;
    // Refused names are never written; a name without an extension, or with one of no sound
    // format, is the user's choice.
    for (const char* name : {"o.mp3", "o.FLAC", "o.wav.ogg"})
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path(name)))) << name;
    // Only the last part of the path is judged, so a folder called dir.mp3 does not matter.
    for (const char* name : {"out", "out.WAV", "take.2", "dir.mp3/out.wav"}) {
        SCOPED_TRACE(name);
        QDir().mkpath(QString::fromStdString(path("dir.mp3")));
        EXPECT_EQ(0, run({good, path(name), "--seconds", "0.1"})) << stderr_;
    }
}

TEST_F(Render, HelpAndVersionGoToStandardOutput)
{
    const std::string good = write("good.vgm", snTone(300));
    // The last row is a complete render command: --help must win over it, and the check at the end
    // of the loop body sees that no WAV was written.
    for (const std::vector<std::string>& args :
        std::vector<std::vector<std::string>> {{"--help"}, {"-h"}, {good, path("o.wav"), "--help"}}) {
        EXPECT_EQ(0, run(args));
        EXPECT_EQ("", stderr_);
        // Every option, and every bit of the mute mask on each kind of track.
        for (const char* text : {"--seconds S", "--loops N", "--fade-ms M", "--mute MASK", "--bass B",
                 "--treble T", "--info", "--convert OUT", "--version", "-h, --help", "0x01 square 1",
                 "0x08 noise", "0x01 to 0x20 FM channels 1 to 6", "0x20 FM channels 6 to 9",
                 "0x40 the rhythm", "0x80 SN76489 and AY-3-8910", "Exit status"})
            EXPECT_NE(std::string::npos, stdout_.find(text)) << text;
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path("o.wav"))));
    }
    EXPECT_EQ(0, run({"--version"}));
    EXPECT_EQ("", stderr_);
    // Compared whole, so nothing else may be printed with the version.
    EXPECT_EQ("marlinet-render " MARLINET_VERSION "\n", stdout_);
}

namespace {

// A file that cannot be opened reads as an empty string, so comparing with known contents also
// catches a deleted file.
std::string readAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The names in a folder, hidden ones (the renderer's temporary files) included.
std::vector<std::string> entries(const QString& folder)
{
    std::vector<std::string> names;
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        names.push_back(name.toStdString());
    // Byte order, so that callers can compare whole lists with == whatever order the folder
    // listing uses.
    std::sort(names.begin(), names.end());
    return names;
}

// Makes writes past `bytes` fail with EFBIG (as a full disk fails them) for its lifetime.
class FileSizeLimit {
public:
    // The limit covers the whole process, the test runner included, so keep the object's scope to
    // the one call under test.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        // By default this signal ends the process. It must be ignored before the limit drops, so
        // that the write returns an error instead.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        // Only the soft limit is lowered: an unprivileged process could not raise the hard one
        // again.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The limit goes back first, while the signal is still ignored; in the other order a write
        // in between could end the process.
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_ {};
    void (*oldHandler_)(int) = nullptr;
};

} // namespace

// Whatever is wrong with the files, one line on standard error and exit 1; the input is never
// touched and no file is left behind.
TEST_F(Render, FileErrorsAreOneLineAndLeaveNothingBehind)
{
    const std::string good = write("good.vgm", snTone(300));
    VgmBuilder looped;
    // A loop of 60 seconds, so 1000 loops ask for 60,000 seconds.
    looped.sn76489(3579545).psg(0x90).wait(100).loopHere().wait(44100 * 60).end();
    const std::string longLoop = write("long-loop.vgm", looped.build());
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path("folder"))));
    ASSERT_EQ(0, symlink(good.c_str(), path("link.vgm").c_str()));
    // A hard link has its own path with nothing to resolve, so only the file's identity shows that
    // it is the input.
    ASSERT_EQ(0, link(good.c_str(), path("hard.vgm").c_str()));
    const std::string goodBytes = readAll(good);

    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* message;
    };
    // The limit of 24347 seconds is what a 32-bit size can hold: 2^32 bytes / (44100 frames * 4
    // bytes) is about 24347.9.
    std::vector<Case> cases = {
        { "input is a folder", { path("folder"), path("o.wav") }, "folder: Is a directory" },
        { "--info on a folder", { "--info", path("folder") }, "folder: Is a directory" },
        { "input is a device", { "/dev/zero", path("o.wav") }, "/dev/zero: not a regular file" },
        { "output is the input", { good, good }, "would overwrite the input file" },
        { "output is a link to the input", { good, path("link.vgm") }, "would overwrite the input file" },
        { "output is a hard link of the input", { good, path("hard.vgm") }, "would overwrite the input file" },
        { "output through another path", { good, path("folder/../good.vgm") }, "would overwrite the input file" },
        { "output is a folder", { good, path("folder") }, "folder: Is a directory" },
        { "output in a missing folder", { good, path("no/such/dir/o.wav") }, "o.wav: No such file or directory" },
        { "longer than a WAV holds", { good, path("o.wav"), "--seconds", "86400" },
            "too long for a WAV file: at most 24347 seconds" },
        { "loops longer than a WAV holds", { longLoop, path("o.wav"), "--loops", "1000" },
            "too long for a WAV file: at most 24347 seconds" },
    };
    // Reading starts at address 0, which is not mapped, so the read fails although the open
    // succeeds. Both special files are tried only where the system has them.
    if (access("/proc/self/mem", R_OK) == 0) // a regular file whose read fails
        cases.push_back({ "unreadable input", { "/proc/self/mem", path("o.wav") }, "Input/output error" });
    if (access("/dev/full", W_OK) == 0)
        cases.push_back({ "full disk", { good, "/dev/full" }, "/dev/full: No space left on device" });

    // Listed after all the links and folders are made, so any later difference comes from the
    // renderer.
    const std::vector<std::string> before = entries(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(1, run(c.args));
        EXPECT_EQ(0u, stderr_.find("marlinet-render: ")) << stderr_;
        EXPECT_NE(std::string::npos, stderr_.find(c.message)) << stderr_;
        // The first newline must also be the last character. The message checks above rule out
        // empty output, for which both sides would be npos.
        EXPECT_EQ(stderr_.size() - 1, stderr_.find('\n')) << "one line: " << stderr_;
        EXPECT_EQ(goodBytes, readAll(good));
        EXPECT_EQ(before, entries(dir.path()));
    }
}

TEST_F(Render, AFailedWriteKeepsTheEarlierFileAndASuccessfulOneReplacesIt)
{
    const std::string in = write("in.vgm", snTone(300)), out = path("out.wav");
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the renderer runs.
    std::ofstream(out) << "an earlier render";
    const std::vector<std::string> before = entries(dir.path());
    {
        // Two seconds are 88,200 frames of 4 bytes plus a 44-byte header. The limit lies well
        // inside the sample data, so the failure comes after writing has begun.
        const FileSizeLimit limit(100000); // the render needs 352,844 bytes
        EXPECT_EQ(1, run({ in, out }));
    }
    EXPECT_NE(std::string::npos, stderr_.find("out.wav: File too large")) << stderr_;
    EXPECT_EQ("an earlier render", readAll(out));
    EXPECT_EQ(before, entries(dir.path())) << "the temporary file is left";

    // Through a link the file it names is replaced, and the link stays.
    ASSERT_EQ(0, symlink(out.c_str(), path("latest.wav").c_str()));
    ASSERT_EQ(0, run({ in, path("latest.wav") })) << stderr_;
    analysis::Wav wav;
    ASSERT_TRUE(analysis::readWav(out, wav));
    // Two channels for two seconds: the data reached the link's target.
    EXPECT_EQ(2u * 2 * 44100, wav.samples.size());
    EXPECT_TRUE(QFileInfo(QString::fromStdString(path("latest.wav"))).isSymLink());
    EXPECT_EQ(std::vector<std::string>({ "in.vgm", "latest.wav", "out.wav" }), entries(dir.path()));
}

TEST_F(Render, InfoMasksTheClockFlagsAndCountsASecondChip)
{
    VgmBuilder b;
    // Bit 30 of a clock marks a second chip and bit 31 is a flag too; neither belongs to the
    // frequency. The SN76489 has only bit 31, so its entry must close right after the clock, with
    // no count.
    b.sn76489(3579545u | 0x80000000u).ym2612(7670453u | 0x40000000u | 0x80000000u).wait(44100).end();
    const std::string in = write("dual.vgm", b.build());
    ASSERT_EQ(0, run({ "--info", in })) << stderr_;
    EXPECT_NE(std::string::npos, stdout_.find("{\"name\": \"YM2612\", \"clock\": 7670453, \"count\": 2}")) << stdout_;
    EXPECT_NE(std::string::npos, stdout_.find("{\"name\": \"SN76489\", \"clock\": 3579545}")) << stdout_;
}

// Ctrl+C in the middle of a long render: the program ends by the signal and takes its hidden
// temporary file with it.
TEST_F(Render, InterruptedRenderLeavesNoTemporaryFile)
{
    // A separate process is needed here: the signal would end the test itself if the renderer ran
    // inside it.
    const std::string program = MARLINET_BINARY_DIR "/tools/marlinet-render";
    if (access(program.c_str(), X_OK) != 0)
        GTEST_SKIP() << "no " << program;
    const std::string in = write("in.vgm", snTone(300)), out = path("long.wav");
    for (int sig : { SIGINT, SIGTERM }) {
        SCOPED_TRACE(sig);
        std::vector<std::string> args = testsupport::programCommand(program);
        // 20,000 seconds stay under the WAV limit, yet make over 3.5 GB of samples, so the render
        // is still going when the signal arrives.
        args.insert(args.end(), { in, out, "--seconds", "20000" });
        // These pointers lead into the strings of args, which must not change or go out of scope
        // before the spawn.
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Started with the signals at their defaults, as from a shell.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, sig);
        // An ignored signal stays ignored in a new program, so without this a test run with SIGINT
        // ignored would start a renderer that ignores it too.
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
        pid_t pid = -1;
        ASSERT_EQ(0, posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ));
        posix_spawnattr_destroy(&attr);
        // Until the temporary file has grown past its header.
        bool writing = false;
        // Polls every 10 ms, for about ten seconds at most.
        for (int i = 0; i < 1000 && !writing; ++i) {
            for (const std::string& name : entries(dir.path()))
                if (name.rfind(".long.wav.", 0) == 0
                    && QFileInfo(dir.filePath(QString::fromStdString(name))).size() > 44)
                    writing = true;
            if (!writing)
                usleep(10000);
        }
        // Not an ASSERT: leaving here would skip the kill and the wait and leave the child
        // running.
        EXPECT_TRUE(writing) << "no temporary file was written";
        kill(pid, sig);
        int status = 0;
        // Waits until the child has ended, so the folder is listed only after its cleanup.
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        // The parent must see a death by this very signal; a plain exit with an error status does
        // not pass.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        // Neither the hidden file nor a partial long.wav may remain; the next signal then starts
        // from the same folder.
        EXPECT_EQ(std::vector<std::string>({ "in.vgm" }), entries(dir.path()));
    }
}

// A loop that is the whole track (loop point at the first command, no intro) loops like any other.
TEST_F(Render, WholeTrackLoopRendersTwoLoopsAndTheFade)
{
    VgmBuilder whole;
    // The loop point precedes the volume and period writes, so each pass repeats them and the
    // intro is zero frames long.
    whole.sn76489(3579545).loopHere().psg(0x90).psg(0x8F).psg(0x03).wait(20000).end();
    const std::vector<int16_t> left = renderLeft(whole.build());
    EXPECT_EQ(2 * 20000u + 3 * 44100u, frames_);
    // Frame 30000 is halfway through the second pass, which runs from 20000 to 40000, before the
    // fade.
    EXPECT_GT(analysis::rms(analysis::slice(left, 30000, 4410)), 1000) << "the second pass sounds";
    EXPECT_LT(analysis::rms(analysis::slice(left, frames_ - 441, 441)), 20);
}
