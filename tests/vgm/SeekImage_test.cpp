// The seek image: rendered from its start it sounds like the track rendered from the target on;
// whatever the bytes, it never reads outside them, never loops for long, and the engine loads it.
#include "SeekImage.h"

#include "Analysis.h"
#include "QtBytes.h"
#include "VgmBuilder.h"

#include "Data_Reader.h"
#include "Music_Emu.h"
#include "krell.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <chrono>
#include <cmath>
#include <set>
#include <vector>

using vgmtest::Bytes;
using vgmtest::VgmBuilder;

namespace {

constexpr uint32_t PsgClock = 3579545;

// `frames` frames of the left channel, after skipping `skipFrames`, as the emulated device
// renders (44100 Hz, silence ignored). Empty when the engine refuses the image.
// With a voice, only that voice sounds.
std::vector<int16_t> render(const QByteArray& vgm, uint32_t skipFrames, uint32_t frames, int voice = -1)
{
    Music_Emu* emu = krell_new_emu(krell_vgm_type, 44100);
    if (!emu)
        return {};
    emu->ignore_silence(true);
    Mem_File_Reader reader(vgm.constData(), long(vgm.size()));
    std::vector<int16_t> left;
    if (!emu->load(reader) && !emu->start_track(0)) {
        if (voice >= 0)
            emu->mute_voices(~(1 << voice));
        if (skipFrames)
            emu->skip(long(skipFrames) * 2);
        std::vector<short> buf(2048);
        while (left.size() < frames) {
            emu->play(long(buf.size()), buf.data());
            for (size_t i = 0; i < buf.size(); i += 2)
                left.push_back(buf[i]);
        }
        left.resize(frames);
    }
    krell_delete(emu);
    return left;
}

int voiceCount(const QByteArray& vgm)
{
    Music_Emu* emu = krell_new_emu(krell_vgm_type, 44100);
    Mem_File_Reader reader(vgm.constData(), long(vgm.size()));
    const int n = emu && !emu->load(reader) ? emu->voice_count() : 0;
    krell_delete(emu);
    return n;
}

// Every window of `windowMs` from `fromMs` on has about the same level in both renders. Square
// waves whose phases differ sum to different levels over short windows, so callers compare one
// voice at a time where the track has several.
void expectSameLevels(const std::vector<int16_t>& plain, const std::vector<int16_t>& seek, int fromMs,
    double relative, double absolute, int windowMs = 20)
{
    ASSERT_EQ(plain.size(), seek.size());
    const size_t window = size_t(windowMs) * 441 / 10;
    int mismatches = 0, windows = 0;
    for (size_t at = size_t(fromMs) * 441 / 10; at + window <= plain.size(); at += window) {
        const double a = analysis::rms(analysis::slice(plain, at, window));
        const double b = analysis::rms(analysis::slice(seek, at, window));
        ++windows;

        if (std::fabs(a - b) > absolute + relative * std::max(a, b))
            ++mismatches;
    }
    EXPECT_GT(windows, 0);
    // A window where a note starts may fall a little apart: allow one in twenty.
    EXPECT_LE(mismatches, windows / 20) << mismatches << " of " << windows << " windows differ";
}

QByteArray imageAt(const QByteArray& vgm, uint32_t target)
{
    const VGM::SeekResult r = VGM::seekImage(vgm, target);
    EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    return r.image;
}

// Tones on the three squares, volumes and noise changing every 50 ms, in a loop.
QByteArray psgTrack()
{
    VgmBuilder b;
    b.sn76489(PsgClock);
    b.psg(0x8A).psg(0x10).psg(0x92).wait(3000);
    b.loopHere();
    for (int i = 0; i < 40; ++i) {
        const int ch = i % 3;
        const int period = 100 + (i * 53) % 600;
        b.psg(uint8_t(0x80 | ch << 5 | (period & 0x0F))).psg(uint8_t((period >> 4) & 0x3F));
        b.psg(uint8_t(0x90 | ch << 5 | (i % 5)));
        if (i % 7 == 0)
            b.psg(uint8_t(0xE4 | (i % 3))).psg(uint8_t(0xF0 | (i % 4)));
        b.wait(2205);
    }
    b.psg(0x83); // a latch left on channel 0's tone
    return toQByteArray(b.end().build());
}

QByteArray ayTrack()
{
    VgmBuilder b;
    b.ay8910(1789773);
    b.ay(7, 0x3E).ay(8, 15).ay(11, 0x00).ay(12, 0x20).ay(13, 0x0E);
    for (int i = 0; i < 30; ++i) {
        b.ay(0, uint8_t(50 + (i * 37) % 200)).ay(1, uint8_t(i % 2)).ay(8, uint8_t(8 + i % 8));
        b.wait(3000);
    }
    return toQByteArray(b.end().build());
}

// The DAC fed from the PCM channels (0x8n and a long 0x96 burst) and by an inline burst.
QByteArray dacTrack()
{
    Bytes bank(6000);
    for (size_t i = 0; i < bank.size(); ++i)
        bank[i] = uint8_t(128 + 100 * std::sin(double(i) * 0.07) * ((i / 1500) % 2 ? 0.3 : 1.0));
    VgmBuilder b;
    b.ym2612(7670453).dataBlock(bank);
    b.opn2(0, 0x2B, 0x80);
    b.pcmOffset(0, 0).pcmLength(0, 3000).pcmShift(0, 0);
    for (int i = 0; i < 2000; ++i)
        b.dac(1);
    b.pcmOffset(1, 2000).pcmShift(1, 1);
    b.pcmBurst(20000);
    Bytes inlineData(8000);
    for (size_t i = 0; i < inlineData.size(); ++i)
        inlineData[i] = uint8_t(128 + 90 * std::sin(double(i) * 0.05));
    b.inlineBurst(inlineData);
    b.pcmOffset(0, 100);
    // The channel's length runs out at the 3000th read: the reads after it are silent.
    for (int i = 0; i < 6000; ++i)
        b.dac(1);
    return toQByteArray(b.end().build());
}

} // namespace

TEST(SeekImage, AtTheStartItPlaysAsTheTrack)
{
    for (const QByteArray& track : { psgTrack(), ayTrack(), dacTrack() }) {
        const QByteArray image = imageAt(track, 0);
        EXPECT_EQ(render(track, 0, 44100), render(image, 0, 44100));
    }
}

// The PSGs, the AY and the DAC sound as the track does from the first milliseconds on, for
// targets inside waits, inside both kinds of burst, and in a later pass of the loop.
TEST(SeekImage, ChipsWithoutEnvelopesMatchTheTrackAtOnce)
{
    const struct {
        const char* what;
        QByteArray track;
        uint32_t target;
    } cases[] = {
        { "PSG, in the intro", psgTrack(), 1000 },
        { "PSG, inside the loop", psgTrack(), 3000 + 11 * 2205 + 17 },
        { "PSG, third pass of the loop", psgTrack(), 3000 + 2 * 40 * 2205 + 5 * 2205 + 3 },
        { "AY", ayTrack(), 7 * 3000 + 1234 },
        { "DAC from the channels", dacTrack(), 1500 },
        { "DAC, inside the channel burst", dacTrack(), 2000 + 7001 },
        { "DAC, inside the channel burst after channel 0's length ran out", dacTrack(), 2000 + 1500 },
        { "DAC, inside the inline burst at an odd tick", dacTrack(), 2000 + 20000 + 4001 },
        { "DAC, after the bursts", dacTrack(), 2000 + 20000 + 16000 + 500 },
        { "DAC, after channel 0 ran out at its length", dacTrack(), 2000 + 20000 + 16000 + 3000 + 200 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray image = imageAt(c.track, c.target);
        for (int voice = 0; voice < voiceCount(c.track); ++voice) {
            SCOPED_TRACE(voice);
            const std::vector<int16_t> plain = render(c.track, c.target, 22050, voice);
            const std::vector<int16_t> seek = render(image, 0, 22050, voice);
            // The noise shift register restarts with its register's write.
            const bool noise = voiceCount(c.track) == 4 && voice == 3;
            expectSameLevels(plain, seek, 0, noise ? 0.35 : 0.08, 40);
        }
    }
}

TEST(SeekImage, KeepsTheTrackTimingAndLoopsOnItsOwnLoop)
{
    const QByteArray track = psgTrack();
    const QByteArray image = imageAt(track, 3000 + 30 * 2205);
    const Bytes h(image.begin(), image.end());
    const Bytes t(track.begin(), track.end());
    EXPECT_EQ(vgmtest::le32(h, 0x18), vgmtest::le32(t, 0x18));
    EXPECT_EQ(vgmtest::le32(h, 0x20), vgmtest::le32(t, 0x20));
    EXPECT_EQ(vgmtest::le32(h, 0x04), uint32_t(h.size() - 4));
    EXPECT_EQ(vgmtest::le32(h, 0x14), 0u);
    // 10 passes in: the image's loop is the track's loop.
    const uint32_t pass = 40 * 2205;
    for (int voice = 0; voice < 4; ++voice) {
        const std::vector<int16_t> plain = render(track, 3000 + 30 * 2205 + 10 * pass, 22050, voice);
        const std::vector<int16_t> seek = render(image, 10 * pass, 22050, voice);
        expectSameLevels(plain, seek, 0, voice == 3 ? 0.35 : 0.08, 40);
    }
}

// A loop point inside a command: the first pass reads the command whole, every later pass from the
// loop point. The seek lands where the same track written with the loop on a command boundary
// puts the target.
TEST(SeekImage, LandsRightWhenTheLoopPointIsInsideACommand)
{
    const auto track = [](bool inside) {
        VgmBuilder b;
        b.sn76489(PsgClock).psg(0x8A).psg(0x10).psg(0x9F);
        if (inside) {
            // Read whole: a wait of 0x9050 ticks. From its second byte: full volume on channel 0.
            b.loopHere(1).raw({ 0x61, 0x50, 0x90 });
        } else {
            b.wait61(0x9050).loopHere().psg(0x90);
        }
        for (int i = 0; i < 20; ++i)
            b.psg(uint8_t(0x90 | (i * 3) % 13)).wait(2205);
        return toQByteArray(b.end().loopSamples(20 * 2205).build());
    };
    const uint32_t firstPass = 0x9050 + 20 * 2205;
    const uint32_t target = firstPass + 5 * 20 * 2205 + 10000;
    const std::vector<int16_t> expected = render(imageAt(track(false), target), 0, 3 * 20 * 2205);
    const std::vector<int16_t> seek = render(imageAt(track(true), target), 0, 3 * 20 * 2205);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(seek, expected);
}

// Whatever the header and commands claim, the function returns quickly with an error or an image
// the engine loads and renders, and never reads outside the bytes (ASan watches).
TEST(SeekImage, HostileInputsGiveAnErrorOrAPlayableImage)
{
    const auto base = [] {
        VgmBuilder b;
        b.sn76489(PsgClock).psg(0x90).wait(500).loopHere().psg(0x9F).wait(500);
        return b;
    };
    const struct {
        const char* what;
        Bytes bytes;
        bool refused;
    } cases[] = {
        { "empty", {}, true },
        { "not VGM", Bytes(200, 0x41), true },
        { "header only",
            [&] {
                const Bytes whole = base().end().build();
                return Bytes(whole.begin(), whole.begin() + 0x40);
            }(),
            true },
        { "data offset past the end", base().end().set32(0x34, 0x7FFFFFF0).build(), false },
        { "GD3 offset inside the header", base().end().set32(0x14, 4).build(), false },
        { "loop offset past the end", base().end().set32(0x1C, 0x10000).build(), false },
        { "loop offset into the header", base().end().set32(0x1C, 4).build(), false },
        { "loop that takes no time",
            [] {
                VgmBuilder b;
                b.sn76489(PsgClock).wait(100).loopHere().psg(0x90);
                return b.end().loopSamples(100).build();
            }(),
            false },
        { "data block larger than the file",
            base().raw({ 0x67, 0x66, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2 }).build(), false },
        { "inline burst larger than the file", base().raw({ 0x97, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 1 }).build(),
            false },
        { "burst of two billion samples over silent channels",
            base().raw({ 0x96, 0xF0, 0xFF, 0xFF, 0x7F }).end().build(), false },
        { "burst with a negative count", base().raw({ 0x96, 0xFF, 0xFF, 0xFF, 0xFF }).end().build(), false },
        { "channel offset past the bank",
            base().dataBlock({ 1, 2, 3 }).pcmOffset(0, 1000).dac(5).end().build(), false },
        { "channel numbers above 3",
            base().dataBlock({ 1, 2, 3 }).raw({ 0xE7, 0, 0, 0, 0, 0xD9, 1, 0, 0xFB, 1 }).end().build(),
            false },
        { "truncated command at the end", base().raw({ 0x61, 0x10 }).build(), false },
        { "AY register above 15, OPLL above 0x3F", base().raw({ 0xA0, 0x90, 1, 0x51, 0xC0, 3 }).end().build(),
            false },
        { "no end command", base().build(), false },
        { "loop point inside a command, one tick a pass after a long first pass",
            [] {
                // From the loop point the bytes read 0x70 (one tick), 0x00, then the end.
                VgmBuilder b;
                b.sn76489(PsgClock).pcmBurst(0x7FFFFFF0).loopHere(1).raw({ 0x61, 0x70, 0x00 });
                return b.end().loopSamples(1).build();
            }(),
            false },
        { "a long sample played whole by a burst, restarted thirty thousand times",
            [] {
                VgmBuilder b;
                b.sn76489(PsgClock).dataBlock(Bytes(60000, 200));
                for (int i = 0; i < 30000; ++i)
                    b.pcmOffset(0, 0).pcmBurst(60000);
                return b.end().build();
            }(),
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray vgm = toQByteArray(c.bytes);
        for (uint32_t target : { 0u, 700u, 44100u * 3600u, 0xFFFFFFFFu }) {
            SCOPED_TRACE(target);
            const auto begin = std::chrono::steady_clock::now();
            const VGM::SeekResult r = VGM::seekImage(vgm, target);
            EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
            EXPECT_EQ(r.image.isEmpty(), c.refused);
            EXPECT_EQ(r.error.isEmpty(), !c.refused);
            if (!c.refused) {
                EXPECT_EQ(render(r.image, 0, 4410).size(), 4410u) << "the engine plays the image";
            }
        }
    }
}

// Real files: each voice sounds at the level it has from the target on. Real tunes restart AY
// envelopes and play samples through fast volume writes, whose sound depends on phases that no
// register holds, so the level is compared over the whole two seconds.
TEST(SeekImage, RealFilesSoundAsFromTheTarget)
{
    QString dir = QStringLiteral(MARLINET_SHARED_VGM_DIR);
    if (!QDir(dir).exists())
        dir = QStringLiteral(MARLINET_SOURCE_DIR "/../../shared/vgm");
    if (!QDir(dir).exists())
        GTEST_SKIP() << "no shared VGM collection";
    int tried = 0;
    QDirIterator it(dir, { QStringLiteral("*.vgm") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray track = f.readAll();
        const Bytes b(track.begin(), track.end());
        if (b.size() < 0x40)
            continue;
        const uint32_t total = vgmtest::le32(b, 0x18);
        if (total < 3 * 44100)
            continue;
        SCOPED_TRACE(path.toStdString());
        const bool fm = vgmtest::le32(b, 0x2C) || vgmtest::le32(b, 0x10);
        const uint32_t target = total / 3 + 1234;
        const VGM::SeekResult r = VGM::seekImage(track, target);
        ASSERT_TRUE(r.error.isEmpty());
        for (int voice = 0; voice < voiceCount(track); ++voice) {
            SCOPED_TRACE(voice);
            const std::vector<int16_t> plain = render(track, target, 2 * 44100, voice);
            const std::vector<int16_t> seek = render(r.image, 0, 2 * 44100, voice);
            const double a = analysis::rms(analysis::slice(plain, fm ? 30870 : 0, plain.size()));
            const double b = analysis::rms(analysis::slice(seek, fm ? 30870 : 0, seek.size()));
            EXPECT_NEAR(a, b, 150 + 0.25 * std::max(a, b));
        }
        ++tried;
    }
    EXPECT_GT(tried, 5);
}

// A PCM channel's reads and the same samples written straight to the DAC play alike, so the seek
// images of the two tracks must sound alike sample for sample. Channel 0 stops at its length,
// channel 1 at the bank's end; after each, a written value makes the DAC's level heard as a step,
// and three reads more must find the channels stopped.
TEST(SeekImage, DacStandsAtAChannelsLastSampleAfterItsLengthAndTheBanksEnd)
{
    Bytes bank(400);
    for (size_t i = 0; i < bank.size(); ++i)
        bank[i] = uint8_t(128 + 100 * std::sin(double(i) * 0.1));
    bank[149] = 20; // channel 0's last read, at its length
    bank[399] = 240; // channel 1's, the bank's last byte
    const auto track = [&](bool channels) {
        VgmBuilder b;
        b.ym2612(7670453).dataBlock(bank).opn2(0, 0x2B, 0x80);
        // n reads from `from` on; from the bank's size on, reads of a stopped channel: the centre.
        const auto reads = [&](int n, uint32_t from) {
            for (int i = 0; i < n; ++i) {
                if (channels)
                    b.dac(1);
                else
                    b.opn2(0, 0x2A, from < bank.size() ? bank[from + uint32_t(i)] : 0x80).wait(1);
            }
        };
        if (channels)
            b.pcmOffset(0, 100).pcmLength(0, 50);
        reads(50, 100);
        b.wait(500).opn2(0, 0x2A, 200).wait(500);
        reads(3, uint32_t(bank.size()));
        b.wait(500);
        if (channels)
            b.pcmOffset(1, 370);
        reads(30, 370);
        b.wait(500).opn2(0, 0x2A, 60).wait(500);
        reads(3, uint32_t(bank.size()));
        return toQByteArray(b.wait(500).end().build());
    };
    const QByteArray played = track(true), written = track(false);
    const uint32_t end = 3086 + 500;
    ASSERT_EQ(analysis::firstDifference(render(played, 0, end), render(written, 0, end)), -1);
    const struct {
        const char* what;
        uint32_t target;
    } cases[] = {
        { "just after the read at channel 0's length", 50 },
        { "later in the wait after channel 0's last read", 300 },
        { "just after the read of the bank's last byte", 1583 },
        { "later in the wait after channel 1's last read", 1800 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int16_t> expected = render(imageAt(written, c.target), 0, end - c.target);
        EXPECT_FALSE(analysis::isFlat(expected));
        EXPECT_EQ(
            analysis::firstDifference(render(imageAt(played, c.target), 0, end - c.target), expected), -1);
    }
}

// The DAC replaces FM channel 6 while it is on. A track that switches it off again after using it
// must hear channel 6 from the target on: its image sounds as the image of the same track without
// the DAC, sample for sample, and channel 6 as loud as in the track.
TEST(SeekImage, DacSwitchedOffLeavesFmChannel6Sounding)
{
    const auto track = [](bool dac) {
        VgmBuilder b;
        b.ym2612(7670453);
        // Channel 6 (port 1, channel 2): one operator of algorithm 7, full level held.
        b.opn2(1, 0xB2, 0x07).opn2(1, 0xB6, 0xC0);
        for (uint8_t op : { 0x00, 0x04, 0x08, 0x0C }) {
            b.opn2(1, uint8_t(0x32 + op), 0x01).opn2(1, uint8_t(0x42 + op), op == 0 ? 0x00 : 0x7F);
            b.opn2(1, uint8_t(0x52 + op), 0x1F).opn2(1, uint8_t(0x62 + op), 0x00);
            b.opn2(1, uint8_t(0x72 + op), 0x00).opn2(1, uint8_t(0x82 + op), 0x0F);
        }
        b.opn2(1, 0xA6, 0x22).opn2(1, 0xA2, 0x69).opn2(0, 0x28, 0xF6);
        if (dac) {
            b.opn2(0, 0x2B, 0x80);
            for (int i = 0; i < 20; ++i)
                b.opn2(0, 0x2A, uint8_t(0x40 + 7 * i)).wait(5);
            b.opn2(0, 0x2B, 0x00);
        }
        return toQByteArray(b.wait(44100).end().build());
    };
    const QByteArray withDac = track(true);
    const uint32_t target = 22050;
    const QByteArray image = imageAt(withDac, target);
    const std::vector<int16_t> seek = render(image, 0, 11025);
    EXPECT_EQ(analysis::firstDifference(seek, render(imageAt(track(false), target), 0, 11025)), -1);
    // The track's note was struck long ago; the image's anew: alike once its attack is over.
    const std::vector<int16_t> plain = render(withDac, target, 11025, 5);
    EXPECT_GT(analysis::rms(plain), 1000.0);
    expectSameLevels(plain, render(image, 0, 11025, 5), 10, 0.08, 40);
}

namespace {

// Melodic notes held on the user instrument and a ROM one, a note released before the target, and
// drums in rhythm mode struck just before it.
QByteArray ym2413Track(uint32_t drumsAt)
{
    VgmBuilder b;
    b.ym2413(3579545);
    // The user instrument: both operators held at full level from an instant attack.
    const uint8_t user[] = { 0x21, 0x21, 0x18, 0x00, 0xF0, 0xF0, 0x0F, 0x0F };
    for (uint8_t reg = 0; reg < 8; ++reg)
        b.opll(reg, user[reg]);
    const int fnum[] = { 0x158, 0x181, 0x1B0, 0x1CA, 0x120, 0x150, 0x120, 0x150, 0x1C0 };
    for (int c = 0; c < 5; ++c) {
        b.opll(uint8_t(0x10 + c), uint8_t(fnum[c])).opll(uint8_t(0x30 + c), c == 4 ? 0x12 : 0x02);
        b.opll(uint8_t(0x20 + c), uint8_t(0x10 | 4 << 1 | fnum[c] >> 8));
    }
    b.wait(2000).opll(0x23, uint8_t(4 << 1 | fnum[3] >> 8)); // released
    // Rhythm mode before the drums' volumes: the engine takes the hi-hat's and the tom's from
    // writes made in rhythm mode only.
    b.opll(0x0E, 0x20);
    for (int c = 6; c < 9; ++c) {
        b.opll(uint8_t(0x10 + c), uint8_t(fnum[c])).opll(uint8_t(0x30 + c), 0x33);
        b.opll(uint8_t(0x20 + c), uint8_t(3 << 1 | fnum[c] >> 8));
    }
    b.wait(drumsAt - b.ticks()).opll(0x0E, 0x3F);
    return toQByteArray(b.wait(44100).end().build());
}

} // namespace

// The YM2413 from the target on: held notes and drums sound as in the track once their attack is
// over (envelopes restart at the key-on), and the image sets every key last, after writes that
// leave it clear: the chip starts a note with what it holds when the key goes on.
TEST(SeekImage, Ym2413NotesAndDrumsSoundFromTheTarget)
{
    const uint32_t target = 30000;
    const QByteArray track = ym2413Track(target - 2);
    const VGM::SeekResult r = VGM::seekImage(track, target);
    ASSERT_TRUE(r.error.isEmpty());
    // Channels 1 to 5 one voice each (the fourth released before the target), then the drums.
    for (int voice : { 0, 1, 2, 3, 4, 6 }) {
        SCOPED_TRACE(voice);
        const std::vector<int16_t> plain = render(track, target, 22050, voice);
        EXPECT_EQ(voice == 3, analysis::rms(plain) < 10);
        expectSameLevels(plain, render(r.image, 0, 22050, voice), 20, 0.1, 40);
    }

    // The state is YM2413 writes alone here: the keys come last, each after a write of its register
    // with the key clear, and only the keys the track holds.
    const QByteArray state = r.image.mid(0x80, int(r.stateBytes));
    ASSERT_EQ(state.size() % 3, 0);
    const auto keyBits = [](int reg, int value) {
        return reg == 0x0E ? value & 0x1F : reg >= 0x20 && reg <= 0x28 ? value & 0x10 : 0;
    };
    std::set<int> clearedFirst, keyed;
    bool keysBegun = false;
    for (int at = 0; at < state.size(); at += 3) {
        ASSERT_EQ(uint8_t(state[at]), 0x51) << at;
        const int reg = uint8_t(state[at + 1]), value = uint8_t(state[at + 2]);
        if (keyBits(reg, value)) {
            keysBegun = true;
            EXPECT_TRUE(clearedFirst.count(reg))
                << "key of register " << reg << " set before it was written clear";
            keyed.insert(reg);
        } else {
            EXPECT_FALSE(keysBegun) << "register " << reg << " written after the keys";
            clearedFirst.insert(reg);
        }
    }
    EXPECT_EQ(keyed, (std::set<int> { 0x0E, 0x20, 0x21, 0x22, 0x24 }));
}
