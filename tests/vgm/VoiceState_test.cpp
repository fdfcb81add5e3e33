// The voices reader: each chip's tones read as the notes the engine plays, key states at each
// change, the marks, the prepared timeline equal to a walk at any position, and
// marlinet-render --notes against the reader on real files.
#include "VoiceState.h"

#include "Analysis.h"
#include "DenseStreams.h"
#include "EngineRender.h"
#include "Renderer.h"
#include "SharedVgm.h"
#include "VgmBuilder.h"
#include "VgmConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

using vgmtest::Bytes;
using vgmtest::VgmBuilder;

namespace {

constexpr double PsgClock = 3579545;
constexpr double OpnClock = 7670453;
constexpr double OpllClock = 3579545;

// The state of one voice (chip and name) at a position, by the walk.
VGM::VoiceState voiceAt(
    const Bytes& image, uint64_t position, const std::string& chip, const std::string& name)
{
    const VGM::VoiceReading r = VGM::voicesAt(image.data(), image.size(), position);
    EXPECT_TRUE(r.error.empty()) << r.error;
    for (size_t v = 0; v < r.voices.size(); ++v)
        if (chip == r.voices[v].chip && name == r.voices[v].name)
            return r.states[v];
    ADD_FAILURE() << "no voice " << chip << " " << name;
    return {};
}

std::string noteName(double hz)
{
    VGM::Note note;
    return VGM::noteOf(hz, note) ? note.name : "";
}

// The pitch the engine plays, over the second half of 1.5 s of the image, with the voices of the
// engine's `mute` mask muted.
double renderedPitch(const Bytes& image, int mute)
{
    const std::vector<short> out = vgmtest::renderImage(image, 66150, mute);
    const std::vector<int16_t> left(out.begin(), out.end());
    return analysis::pitch(analysis::slice(analysis::channel(left, 2, 0), 22050, 44100), 44100, 25, 6000);
}

// --- tones of known pitch -----------------------------------------------------------------------

Bytes snTone(int channel, int tone, int attenuation = 0)
{
    VgmBuilder b;
    b.sn76489(uint32_t(PsgClock));
    b.psg(uint8_t(0x80 | channel << 5 | (tone & 15))).psg(uint8_t(tone >> 4));
    b.psg(uint8_t(0x90 | channel << 5 | attenuation));
    return b.wait(2 * 44100).end().build();
}

// Periodic noise at `rate` (0..2, or 3: square 3's tone, which stays silent).
Bytes snPeriodicNoise(int rate, int tone3)
{
    VgmBuilder b;
    b.sn76489(uint32_t(PsgClock));
    b.psg(uint8_t(0xC0 | (tone3 & 15))).psg(uint8_t(tone3 >> 4)).psg(0xDF);
    b.psg(uint8_t(0xE0 | rate)).psg(0xF0);
    return b.wait(2 * 44100).end().build();
}

Bytes ayTone(int channel, int period, int level = 15)
{
    VgmBuilder b;
    b.ay8910(1789773).ay(7, uint8_t(0x3F & ~(1 << channel)));
    b.ay(uint8_t(2 * channel), uint8_t(period)).ay(uint8_t(2 * channel + 1), uint8_t(period >> 8));
    b.ay(uint8_t(8 + channel), uint8_t(level));
    return b.wait(2 * 44100).end().build();
}

// Channel A on the envelope alone: tone and noise off, a repeating shape.
Bytes ayBuzzer(int shape, int period)
{
    VgmBuilder b;
    b.ay8910(1789773).ay(7, 0x3F).ay(8, 0x10).ay(11, uint8_t(period)).ay(12, uint8_t(period >> 8));
    b.ay(13, uint8_t(shape));
    return b.wait(2 * 44100).end().build();
}

// One YM2612 channel (0..5). Operators 1 to 4: multiple and total level; every one not named
// stays at total level 127.
struct OpnVoice {
    int channel = 0, fnum = 0, block = 4, algorithm = 7;
    int mul[4] = { 1, 1, 1, 1 };
    int tl[4] = { 127, 127, 127, 0 };
};

void opnChannel(VgmBuilder& b, const OpnVoice& v)
{
    const int port = v.channel / 3, ch = v.channel % 3;
    static const int offset[4] = { 0, 8, 4, 12 };
    for (int k = 0; k < 4; ++k) {
        const uint8_t o = uint8_t(offset[k] + ch);
        b.opn2(port, uint8_t(0x30 + o), uint8_t(v.mul[k])).opn2(port, uint8_t(0x40 + o), uint8_t(v.tl[k]));
        b.opn2(port, uint8_t(0x50 + o), 0x1F)
            .opn2(port, uint8_t(0x60 + o), 0)
            .opn2(port, uint8_t(0x70 + o), 0);
        b.opn2(port, uint8_t(0x80 + o), 0x0F);
    }
    b.opn2(port, uint8_t(0xB0 + ch), uint8_t(v.algorithm)).opn2(port, uint8_t(0xB4 + ch), 0xC0);
    b.opn2(port, uint8_t(0xA4 + ch), uint8_t(v.block << 3 | v.fnum >> 8));
    b.opn2(port, uint8_t(0xA0 + ch), uint8_t(v.fnum & 0xFF));
}

Bytes opnTone(const OpnVoice& v)
{
    VgmBuilder b;
    b.ym2612(uint32_t(OpnClock));
    opnChannel(b, v);
    b.opn2(0, 0x28, uint8_t(0xF0 | (v.channel / 3) << 2 | v.channel % 3));
    return b.wait(2 * 44100).end().build();
}

// Channel 3 in special mode, algorithm 7: each operator at its own frequency (fnum, block), only
// `loud` sounding (-1: all four).
Bytes opnSpecial(const int (&fnum)[4], int block, int loud)
{
    OpnVoice v;
    v.channel = 2;
    v.fnum = fnum[3];
    v.block = block;
    for (int k = 0; k < 4; ++k)
        v.tl[k] = loud < 0 || loud == k ? 0 : 127;
    VgmBuilder b;
    b.ym2612(uint32_t(OpnClock)).opn2(0, 0x27, 0x40);
    opnChannel(b, v);
    static const int own[3] = { 0xA9, 0xAA, 0xA8 }; // operators 1, 2, 3
    for (int k = 0; k < 3; ++k)
        b.opn2(0, uint8_t(own[k] + 4), uint8_t(block << 3 | fnum[k] >> 8))
            .opn2(0, uint8_t(own[k]), uint8_t(fnum[k]));
    b.opn2(0, 0x28, 0xF2);
    return b.wait(2 * 44100).end().build();
}

double opnHz(int fnum, int block)
{
    return fnum * OpnClock / 144 / std::pow(2.0, 21 - block);
}

// YM2413 channel with instrument `inst` (0: the user instrument as a plain sine).
Bytes opllTone(int channel, int inst, int fnum, int block, int volume = 0)
{
    VgmBuilder b;
    b.ym2413(uint32_t(OpllClock));
    const uint8_t sine[8] = { 0x21, 0x21, 0x3F, 0x00, 0xF0, 0xF0, 0x0F, 0x00 };
    for (int r = 0; r < 8; ++r)
        b.opll(uint8_t(r), sine[r]);
    b.opll(uint8_t(0x30 + channel), uint8_t(inst << 4 | volume)).opll(uint8_t(0x10 + channel), uint8_t(fnum));
    b.opll(uint8_t(0x20 + channel), uint8_t(0x30 | block << 1 | fnum >> 8));
    return b.wait(2 * 44100).end().build();
}

double opllHz(int fnum, int block)
{
    return fnum * OpllClock / 72 / std::pow(2.0, 19 - block);
}

} // namespace

// Each chip's rule gives the note the engine plays: the reader's pitch lies within 3 cents of the
// tone's pitch, which the rendered sound confirms.
TEST(VoiceState, EachChipsTonesReadAsTheNotesTheyPlay)
{
    struct Case {
        const char* what;
        Bytes image;
        const char* chip;
        const char* voice;
        double hz; // the tone's pitch
        const char* note;
        int mute; // the engine's mask that leaves this voice alone, -1: no render
    };
    OpnVoice a4;
    a4.fnum = 1083;
    OpnVoice c5 = a4;
    c5.channel = 5;
    c5.fnum = 644;
    c5.block = 5;
    OpnVoice octaveUp = a4; // carrier and modulator x 2
    octaveUp.algorithm = 0;
    octaveUp.mul[2] = octaveUp.mul[3] = 2;
    octaveUp.tl[2] = 40;
    OpnVoice keepsFundamental = octaveUp; // carrier x 1 under a modulator x 3
    keepsFundamental.mul[2] = 3;
    keepsFundamental.mul[3] = 1;
    OpnVoice overFundamental = octaveUp; // carrier x 2 under a modulator x 1: the channel frequency
    overFundamental.mul[2] = 1;
    overFundamental.tl[2] = 20;
    OpnVoice half = a4; // a multiple of 0 is a half
    half.mul[3] = 0;
    const Case cases[] = {
        { "SN76489 square 1 A4", snTone(0, 254), "SN76489", "Square 1", PsgClock / (32 * 254), "A4", 0xE },
        { "SN76489 square 3 C3", snTone(2, 855), "SN76489", "Square 3", PsgClock / (32 * 855), "C3", 0xB },
        { "SN76489 periodic noise at rate 0", snPeriodicNoise(0, 0), "SN76489", "Noise",
            PsgClock / (512 * 16), "A4", 0x7 },
        { "SN76489 periodic noise on square 3's tone", snPeriodicNoise(3, 64), "SN76489", "Noise",
            PsgClock / (32 * 64 * 16), "A2", 0x7 },
        { "AY-3-8910 A at A4", ayTone(0, 254), "AY-3-8910", "A", PsgClock / (32 * 254), "A4", 0 },
        { "AY-3-8910 C at A1", ayTone(2, 2033), "AY-3-8910", "C", PsgClock / (32 * 2033), "A1", 0 },
        { "AY-3-8910 saw envelope alone", ayBuzzer(8, 16), "AY-3-8910", "A", PsgClock / (32 * 16 * 16), "A4",
            0 },
        { "AY-3-8910 triangle envelope alone", ayBuzzer(14, 8), "AY-3-8910", "A", PsgClock / (32 * 8 * 32),
            "A4", 0 },
        { "YM2612 FM 1 A4", opnTone(a4), "YM2612", "FM 1", opnHz(1083, 4), "A4", 0xFE },
        { "YM2612 FM 6 C5 on port 1", opnTone(c5), "YM2612", "FM 6", opnHz(644, 5), "C5", 0xDF },
        { "YM2612 carrier and modulator x 2", opnTone(octaveUp), "YM2612", "FM 1", 2 * opnHz(1083, 4), "A5",
            0xFE },
        { "YM2612 carrier x 1, modulator x 3", opnTone(keepsFundamental), "YM2612", "FM 1", opnHz(1083, 4),
            "A4", 0xFE },
        { "YM2612 carrier x 2, modulator x 1", opnTone(overFundamental), "YM2612", "FM 1", opnHz(1083, 4),
            "A4", 0xFE },
        { "YM2612 carrier x 1/2", opnTone(half), "YM2612", "FM 1", opnHz(1083, 4) / 2, "A3", 0xFE },
        { "YM2413 sine A4", opllTone(0, 0, 290, 4), "YM2413", "FM 1", opllHz(290, 4), "A4", 0xFE },
        { "YM2413 channel 9 E2", opllTone(8, 0, 217, 2), "YM2413", "FM 9", opllHz(217, 2), "E2", 0xDF },
        { "YM2413 piano (modulator x 3)", opllTone(0, 3, 290, 4), "YM2413", "FM 1", opllHz(290, 4), "A4",
            0xFE },
        { "YM2413 oboe (carrier x 2, modulator x 1)", opllTone(0, 6, 290, 4), "YM2413", "FM 1",
            opllHz(290, 4), "A4", 0xFE },
        { "YM2413 synthesizer bass (carrier x 1/2)", opllTone(0, 13, 290, 4), "YM2413", "FM 1",
            opllHz(290, 4) / 2, "A3", 0xFE },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VGM::VoiceState v = voiceAt(c.image, 22050, c.chip, c.voice);
        EXPECT_TRUE(v.key);
        EXPECT_EQ(noteName(v.hz), c.note) << v.hz;
        EXPECT_NEAR(analysis::cents(v.hz, c.hz), 0, 3) << v.hz << " Hz against " << c.hz;
        EXPECT_EQ(v.marks & (VGM::Silent | VGM::Inaudible | VGM::Muted), 0);
        if (c.mute >= 0) {
            const double heard = renderedPitch(c.image, c.mute & 0xFF);
            EXPECT_NEAR(analysis::cents(heard, v.hz), 0, 5) << "the engine plays " << heard << " Hz";
        }
    }
}

// Special mode: operator 4 keeps the channel's frequency, 1 to 3 sound their own (A9/AD, AA/AE,
// A8/AC), each heard alone at the pitch the reader gives its voice.
TEST(VoiceState, Ym2612Channel3SpecialModeSoundsFourNotes)
{
    const int fnum[4] = { 644, 811, 965, 1288 }; // C4 E4 G4 C5 at block 4
    const char* const voices[4] = { "FM 3 op 1", "FM 3 op 2", "FM 3 op 3", "FM 3" };
    const char* const notes[4] = { "C4", "E4", "G4", "C5" };
    const Bytes chord = opnSpecial(fnum, 4, -1);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(voices[k]);
        const VGM::VoiceState v = voiceAt(chord, 4410, "YM2612", voices[k]);
        EXPECT_TRUE(v.key);
        EXPECT_EQ(noteName(v.hz), notes[k]);
        EXPECT_NEAR(analysis::cents(v.hz, opnHz(fnum[k], 4)), 0, 3);
        EXPECT_DOUBLE_EQ(v.level, 1);
        const double heard = renderedPitch(opnSpecial(fnum, 4, k), 0xFB);
        EXPECT_NEAR(analysis::cents(heard, v.hz), 0, 5) << "the engine plays " << heard << " Hz";
    }
    // Out of special mode the operators share the channel's frequency: one voice again.
    OpnVoice plain;
    plain.channel = 2;
    plain.fnum = 1288;
    const Bytes one = opnTone(plain);
    EXPECT_EQ(noteName(voiceAt(one, 4410, "YM2612", "FM 3").hz), "C5");
    for (const char* op : { "FM 3 op 1", "FM 3 op 2", "FM 3 op 3" }) {
        const VGM::VoiceState v = voiceAt(one, 4410, "YM2612", op);
        EXPECT_FALSE(v.key) << op;
        EXPECT_TRUE(v.marks & VGM::Silent) << op;
    }
    // In special mode an operator that only modulates (algorithm 0) is no voice of its own.
    VgmBuilder b;
    b.ym2612(uint32_t(OpnClock)).opn2(0, 0x27, 0x40).opn2(0, 0xB2, 0x00).opn2(0, 0x28, 0xF2).wait(100).end();
    const VGM::VoiceState modulator = voiceAt(b.build(), 50, "YM2612", "FM 3 op 1");
    EXPECT_FALSE(modulator.key);
    EXPECT_TRUE(modulator.marks & VGM::Silent);
}

// Rhythm mode: the five drums keyed by register 0E (or their channel's key), with their volumes,
// the bass drum and tom-tom at their channels' pitch; channels 7 to 9 then play no melody.
TEST(VoiceState, Ym2413RhythmVoicesPlayTheDrums)
{
    VgmBuilder b;
    b.ym2413(uint32_t(OpllClock));
    b.opll(0x16, 0x20).opll(0x26, 0x05); // bass drum: fnum 0x120, block 2
    b.opll(0x17, 0x50).opll(0x27, 0x05);
    b.opll(0x18, 0xC0).opll(0x28, 0x01); // tom-tom: fnum 0x1C0, block 0
    b.opll(0x36, 0x02).opll(0x37, 0x34).opll(0x38, 0x56);
    b.opll(0x0E, 0x20).wait(1000); // rhythm mode, no drum
    b.opll(0x0E, 0x30).wait(1000); // bass drum
    b.opll(0x0E, 0x2D).wait(1000); // snare, tom-tom, hi-hat
    b.opll(0x0E, 0x22).wait(1000); // top cymbal
    b.opll(0x0E, 0x00).wait(1000); // melody again
    const Bytes image = b.end().build();

    struct Drum {
        const char* name;
        uint8_t bit;
        int volume;
        double hz; // 0: noise
    };
    const Drum drums[] = {
        { "Bass drum", 0x10, 2, opllHz(0x120, 2) },
        { "Snare drum", 0x08, 4, 0 },
        { "Tom-tom", 0x04, 5, 5 * opllHz(0x1C0, 0) }, // its operator plays x 5
        { "Top cymbal", 0x02, 6, 0 },
        { "Hi-hat", 0x01, 3, 0 },
    };
    const uint8_t keys[] = { 0x00, 0x10, 0x0D, 0x02 };
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        for (const Drum& d : drums) {
            SCOPED_TRACE(d.name);
            const VGM::VoiceState v = voiceAt(image, uint64_t(step) * 1000 + 500, "YM2413", d.name);
            EXPECT_EQ(v.key, bool(keys[step] & d.bit));
            EXPECT_NEAR(v.level, std::pow(10.0, -3.0 * d.volume / 20), 1e-6);
            if (d.hz)
                EXPECT_NEAR(analysis::cents(v.hz, d.hz), 0, 3);
            else
                EXPECT_TRUE(v.marks & VGM::Noise);
        }
        for (const char* melody : { "FM 7", "FM 8", "FM 9" })
            EXPECT_TRUE(voiceAt(image, uint64_t(step) * 1000 + 500, "YM2413", melody).marks & VGM::Muted)
                << melody;
    }
    const VGM::VoiceState drum = voiceAt(image, 4500, "YM2413", "Bass drum");
    EXPECT_FALSE(drum.key);
    EXPECT_TRUE(drum.marks & VGM::Silent);
    EXPECT_FALSE(voiceAt(image, 4500, "YM2413", "FM 7").marks & VGM::Muted);
}

// Key on, a new note, key off: each change takes effect at its own tick, in the timeline as in
// the walk, and nothing changes between them.
TEST(VoiceState, KeyAndPitchChangeAtTheirTicks)
{
    struct Case {
        const char* what;
        Bytes image;
        const char* chip;
        const char* voice;
    };
    // Key on at 1000 (A4), a new note at 3000 (A5), key off at 5000, on again at 7000.
    VgmBuilder sn;
    sn.sn76489(uint32_t(PsgClock)).psg(0x8E).psg(0x0F).wait(1000).psg(0x90).wait(2000);
    sn.psg(0x8F).psg(0x07).wait(2000).psg(0x9F).wait(2000).psg(0x92).wait(1000).end();
    VgmBuilder ay;
    ay.ay8910(1789773).ay(7, 0x3E).ay(0, 0xFE).wait(1000).ay(8, 15).wait(2000);
    ay.ay(0, 0x7F).wait(2000).ay(8, 0).wait(2000).ay(8, 12).wait(1000).end();
    VgmBuilder opn;
    OpnVoice v;
    v.fnum = 1083;
    opn.ym2612(uint32_t(OpnClock));
    opnChannel(opn, v);
    opn.wait(1000).opn2(0, 0x28, 0xF0).wait(2000).opn2(0, 0xA4, 0x2C).opn2(0, 0xA0, 0x3B).wait(2000);
    opn.opn2(0, 0x28, 0x00).wait(2000).opn2(0, 0x28, 0xF0).wait(1000).end();
    VgmBuilder opll;
    opll.ym2413(uint32_t(OpllClock)).opll(0x30, 0x10).opll(0x10, 0x22).wait(1000).opll(0x20, 0x19).wait(2000);
    opll.opll(0x20, 0x1B).wait(2000).opll(0x20, 0x0B).wait(2000).opll(0x20, 0x1B).wait(1000).end();
    const Case cases[] = {
        { "SN76489", sn.build(), "SN76489", "Square 1" },
        { "AY-3-8910", ay.build(), "AY-3-8910", "A" },
        { "YM2612", opn.build(), "YM2612", "FM 1" },
        { "YM2413", opll.build(), "YM2413", "FM 1" },
    };
    struct Expected {
        uint64_t tick;
        bool key;
        const char* note;
    };
    const Expected changes[]
        = { { 1000, true, "A4" }, { 3000, true, "A5" }, { 5000, false, "A5" }, { 7000, true, "A5" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VGM::VoiceTimeline timeline(c.image.data(), c.image.size());
        ASSERT_TRUE(timeline.error().empty()) << timeline.error();
        int voice = -1;
        for (size_t i = 0; i < timeline.voices().size(); ++i)
            if (std::string(timeline.voices()[i].chip) == c.chip
                && std::string(timeline.voices()[i].name) == c.voice)
                voice = int(i);
        ASSERT_GE(voice, 0);
        // The key and note changes of this voice (a level change alone is no such change).
        std::vector<Expected> seen;
        bool key = false;
        std::string note;
        for (const VGM::VoiceTimeline::Event& e : timeline.events()) {
            if (e.voice != voice || e.tick == 0)
                continue;
            if (e.state.key != key || (e.state.key && noteName(e.state.hz) != note)) {
                key = e.state.key;
                note = noteName(e.state.hz);
                seen.push_back({ e.tick, key, nullptr });
                EXPECT_EQ(note, changes[std::min<size_t>(seen.size() - 1, 3)].note) << e.tick;
            }
        }
        ASSERT_EQ(seen.size(), 4u);
        std::vector<VGM::VoiceState> states;
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(seen[i].tick, changes[i].tick);
            EXPECT_EQ(seen[i].key, changes[i].key);
            for (uint64_t at : { changes[i].tick - 1, changes[i].tick }) {
                timeline.stateAt(at, states);
                const VGM::VoiceState walked = voiceAt(c.image, at, c.chip, c.voice);
                EXPECT_EQ(states[size_t(voice)], walked) << at;
                EXPECT_EQ(walked.key, at == changes[i].tick ? changes[i].key : i > 0 && changes[i - 1].key)
                    << at;
            }
        }
    }
}

// The marks tell what the numbers alone do not, and levels follow each chip's attenuation.
TEST(VoiceState, MarksAndLevelsFollowEachChipsRegisters)
{
    VgmBuilder stereo;
    stereo.sn76489(uint32_t(PsgClock)).psg(0x8E).psg(0x0F).psg(0x90).ggStereo(0xEE).wait(100).end();
    VgmBuilder white;
    white.sn76489(uint32_t(PsgClock)).psg(0xE4).psg(0xF6).wait(100).end();
    VgmBuilder noiseAndTone;
    noiseAndTone.ay8910(1789773).ay(7, 0x36).ay(0, 0xFE).ay(8, 13).wait(100).end();
    VgmBuilder envelope;
    envelope.ay8910(1789773).ay(7, 0x3E).ay(0, 0xFE).ay(8, 0x10).ay(13, 9).wait(100).end();
    OpnVoice quiet;
    quiet.fnum = 1083;
    quiet.tl[3] = 8; // 6 dB
    VgmBuilder panned;
    panned.ym2612(uint32_t(OpnClock));
    opnChannel(panned, quiet);
    panned.opn2(0, 0xB4, 0x00).opn2(0, 0x28, 0xF0).wait(100).end();
    OpnVoice six;
    six.channel = 5;
    six.fnum = 1083;
    VgmBuilder dac;
    dac.ym2612(uint32_t(OpnClock));
    opnChannel(dac, six);
    dac.opn2(0, 0x2B, 0x80).opn2(1, 0x28, 0xF6).wait(100).end();
    struct Case {
        const char* what;
        Bytes image;
        const char* chip;
        const char* voice;
        double level;
        uint8_t marks;
    };
    const Case cases[] = {
        { "SN76489 attenuation 3 (6 dB)", snTone(0, 254, 3), "SN76489", "Square 1", 0.5012, 0 },
        { "SN76489 attenuation 15 is off", snTone(0, 254, 15), "SN76489", "Square 1", 0, VGM::Silent },
        { "SN76489 tone 8 is ultrasound the device leaves silent", snTone(1, 8), "SN76489", "Square 2", 1,
            VGM::Inaudible },
        { "SN76489 tone 9 sounds", snTone(1, 9), "SN76489", "Square 2", 1, 0 },
        { "SN76489 Game Gear stereo off for square 1", stereo.build(), "SN76489", "Square 1", 1, VGM::Muted },
        { "SN76489 white noise", white.build(), "SN76489", "Noise", 0.2512, VGM::Noise },
        { "AY-3-8910 level 13 (6 dB)", ayTone(1, 254, 13), "AY-3-8910", "B", 0.5, 0 },
        { "AY-3-8910 level 0 is off", ayTone(1, 254, 0), "AY-3-8910", "B", 0, VGM::Silent },
        { "AY-3-8910 period 6 is ultrasound", ayTone(2, 6), "AY-3-8910", "C", 1, VGM::Inaudible },
        { "AY-3-8910 period 7 sounds", ayTone(2, 7), "AY-3-8910", "C", 1, 0 },
        { "AY-3-8910 tone and noise", noiseAndTone.build(), "AY-3-8910", "A", 0.5, VGM::Noise },
        { "AY-3-8910 envelope", envelope.build(), "AY-3-8910", "A", 1, VGM::Envelope },
        { "YM2612 total level 8 (6 dB), panned off", panned.build(), "YM2612", "FM 1", 0.5012, VGM::Muted },
        { "YM2612 FM 6 while the DAC replaces it", dac.build(), "YM2612", "FM 6", 1, VGM::Muted },
        { "YM2413 volume 2 (6 dB)", opllTone(3, 1, 290, 4, 2), "YM2413", "FM 4", 0.5012, 0 },
        { "YM2413 fnum 0", opllTone(3, 1, 0, 4), "YM2413", "FM 4", 1, VGM::Inaudible },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VGM::VoiceState v = voiceAt(c.image, 50, c.chip, c.voice);
        EXPECT_NEAR(v.level, c.level, 0.0005);
        EXPECT_EQ(v.marks, c.marks);
    }
}

// The DAC plays from its first write until its writes stop, then holds 50 ms; switched off it is
// silent whatever is written.
TEST(VoiceState, DacPlaysWhileWrittenAndHoldsBriefly)
{
    VgmBuilder b;
    b.ym2612(uint32_t(OpnClock)).dataBlock(Bytes(4000, 0xC0)).pcmOffset(0, 0).wait(1000);
    for (int i = 0; i < 100; ++i)
        b.dac(10); // ticks 1000 to 1990
    b.wait(10000);
    b.opn2(0, 0x2B, 0x00).inlineBurst(Bytes(500, 0x90)).wait(5000); // 12000 to 12998, DAC off
    b.opn2(0, 0x2B, 0x80).pcmBurst(1000).wait(5000); // 18000 to 18999
    const Bytes image = b.end().build();
    const struct {
        uint64_t at;
        bool key;
    } cases[] = { { 999, false }, { 1000, true }, { 1995, true }, { 1990 + 2205, true },
        { 1990 + 2206, false }, { 12500, false }, { 17999, false }, { 18000, true }, { 18500, true },
        { 18999 + 2205, true }, { 18999 + 2206, false } };
    const VGM::VoiceTimeline timeline(image.data(), image.size());
    std::vector<VGM::VoiceState> states;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        const VGM::VoiceState walked = voiceAt(image, c.at, "DAC", "PCM");
        EXPECT_EQ(walked.key, c.key);
        timeline.stateAt(c.at, states);
        EXPECT_EQ(states.back(), walked);
    }
}

// The prepared timeline answers as a walk to the same position does: at every change and the tick
// before it, and in later passes of the loop, for tracks with loops inside commands, DAC bursts
// spanning positions and drums in the intro of a short loop.
TEST(VoiceState, TimelineAgreesWithTheWalkEverywhere)
{
    std::vector<std::pair<std::string, Bytes>> tracks;
    for (const vgmtest::DenseStream& d : vgmtest::denseStreams())
        tracks.emplace_back(d.name, d.image);
    for (const char* name :
        { "sn76489-theme.vgm", "ay8910-theme.vgm", "ym2612-theme.vgm", "ym2413-theme.vgm" })
        tracks.emplace_back(name, vgmtest::readFile(std::string(MARLINET_SOURCE_DIR "/examples/") + name));
    {
        VgmBuilder b; // a loop point inside a wait, notes changing in the loop
        b.sn76489(uint32_t(PsgClock)).psg(0x8A).psg(0x10).psg(0x9F).loopHere(1).raw({ 0x61, 0x50, 0x90 });
        for (int i = 0; i < 20; ++i)
            b.psg(uint8_t(0x80 | (i * 7) % 15)).psg(uint8_t(0x90 | (i * 3) % 13)).wait(2205);
        tracks.emplace_back("loop inside a command", b.end().loopSamples(20 * 2205).build());
    }
    {
        VgmBuilder b; // a DAC hit in the intro of a loop shorter than the DAC's hold
        b.ym2612(uint32_t(OpnClock)).dataBlock(Bytes(100, 0x80)).pcmOffset(0, 0).dac(1).wait(1000);
        b.loopHere().opn2(0, 0x28, 0xF0).wait(300).opn2(0, 0x28, 0x00).wait(300);
        tracks.emplace_back("DAC before a short loop", b.end().build());
    }
    {
        VgmBuilder b; // bursts spanning the loop
        b.ym2612(uint32_t(OpnClock)).dataBlock(Bytes(3000, 0x70)).loopHere().pcmOffset(0, 0).pcmBurst(2000);
        b.inlineBurst(Bytes(777, 0x90)).wait(100).opn2(0, 0x2B, 0x00).wait(2500).opn2(0, 0x2B, 0x80);
        tracks.emplace_back("bursts in the loop", b.end().build());
    }
    for (const auto& [name, image] : tracks) {
        SCOPED_TRACE(name);
        const VGM::VoiceTimeline timeline(image.data(), image.size());
        ASSERT_TRUE(timeline.error().empty()) << timeline.error();
        const uint64_t length = timeline.firstPassEnd();
        std::vector<uint64_t> positions
            = { 0, 1, length - 1, length, length + 1, 5 * length + 17, 0xFFFFFFFFull };
        const std::vector<VGM::VoiceTimeline::Event> events = timeline.events();
        for (size_t i = 0; i < events.size(); i += 1 + events.size() / 60)
            for (uint64_t at : { events[i].tick - 1, events[i].tick, events[i].tick + length,
                     events[i].tick + 7 * length + 1 })
                positions.push_back(at);
        std::vector<VGM::VoiceState> states;
        int mismatches = 0;
        for (uint64_t at : positions) {
            timeline.stateAt(at, states);
            const VGM::VoiceReading walked = VGM::voicesAt(image.data(), image.size(), at);
            ASSERT_EQ(states.size(), walked.states.size());
            for (size_t v = 0; v < states.size(); ++v)
                if (states[v] != walked.states[v] && ++mismatches < 5)
                    ADD_FAILURE() << "at " << at << ", " << walked.voices[v].chip << " "
                                  << walked.voices[v].name;
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// Whatever the bytes claim, the reader answers quickly and never reads outside them (ASan
// watches): an error for what is no VGM image, states otherwise.
TEST(VoiceState, HostileInputsGiveAnErrorOrStates)
{
    const auto base = [] {
        VgmBuilder b;
        b.sn76489(uint32_t(PsgClock))
            .ym2612(uint32_t(OpnClock))
            .psg(0x90)
            .wait(500)
            .loopHere()
            .psg(0x9F)
            .wait(500);
        return b;
    };
    const struct {
        const char* what;
        Bytes bytes;
        bool refused;
    } cases[] = {
        { "empty", {}, true },
        { "not VGM", Bytes(200, 0x41), true },
        { "data offset past the end", base().end().set32(0x34, 0x7FFFFFF0).build(), false },
        { "loop offset into the header", base().end().set32(0x1C, 4).build(), false },
        { "loop that takes no time",
            [] {
                VgmBuilder b;
                b.sn76489(uint32_t(PsgClock)).wait(100).loopHere().psg(0x90);
                return b.end().loopSamples(100).build();
            }(),
            false },
        { "data block larger than the file",
            base().raw({ 0x67, 0x66, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2 }).build(), false },
        { "burst of two billion samples", base().raw({ 0x96, 0xF0, 0xFF, 0xFF, 0x7F }).end().build(), false },
        { "register numbers past every chip's",
            base().raw({ 0xA0, 0x90, 1, 0x51, 0xC0, 3, 0x52, 0xFF, 1, 0x53, 0xFF, 2 }).end().build(), false },
        { "clocks out of range and old version",
            base()
                .end()
                .set32(0x0C, 0x7FFFFFFF)
                .set32(0x2C, 5)
                .set32(0x10, 3579545)
                .set32(0x08, 0x101)
                .build(),
            false },
        { "no end command", base().build(), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const VGM::VoiceTimeline timeline(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(timeline.error().empty(), !c.refused) << timeline.error();
        std::vector<VGM::VoiceState> states;
        for (uint64_t at : { uint64_t(0), uint64_t(700), uint64_t(44100) * 3600, ~uint64_t(0) }) {
            timeline.stateAt(at, states);
            const VGM::VoiceReading r = VGM::voicesAt(c.bytes.data(), c.bytes.size(), at);
            EXPECT_EQ(r.error.empty(), !c.refused);
            EXPECT_EQ(states, r.states) << at;
        }
    }
}

namespace {

// One line of --notes, as read back.
struct NoteLine {
    uint64_t tick = 0;
    std::string voice; // chip and name
    bool key = false;
    std::string note;
    int cents = 0;
    double hz = 0, level = 0;
};

std::string field(const std::string& line, const std::string& key)
{
    const size_t at = line.find("\"" + key + "\": ");
    if (at == std::string::npos)
        return "";
    const size_t from = at + key.size() + 4;
    const size_t to = line[from] == '"' ? line.find('"', from + 1) + 1 : line.find_first_of(",}", from);
    return line.substr(from, to - from);
}

std::vector<NoteLine> parseNotes(const std::string& text)
{
    std::vector<NoteLine> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        NoteLine n;
        n.tick = uint64_t(std::llround(std::stod(field(line, "t")) * 44100));
        n.voice = field(line, "chip") + " " + field(line, "voice");
        n.key = field(line, "key") == "true";
        n.note = field(line, "note");
        if (n.note != "null") {
            n.cents = std::stoi(field(line, "cents"));
            n.hz = std::stod(field(line, "hz"));
        }
        n.level = std::stod(field(line, "level"));
        lines.push_back(n);
    }
    return lines;
}

} // namespace

// Each line holds the keys in order: the start state of every voice, then its changes.
TEST(VoiceState, NotesPrintOneJsonLinePerChange)
{
    VgmBuilder b;
    b.sn76489(uint32_t(PsgClock))
        .wait(44100)
        .psg(0x8E)
        .psg(0x0F)
        .psg(0x93)
        .wait(22050)
        .psg(0x9F)
        .wait(100)
        .end();
    const std::string in = testing::TempDir() + "voice-notes-" + std::to_string(getpid()) + ".vgm";
    ASSERT_TRUE(vgmtest::writeFile(in, b.build()));
    std::ostringstream out, err;
    const int status = render::run({ "--notes", in }, out, err);
    std::remove(in.c_str());
    ASSERT_EQ(status, 0) << err.str();
    EXPECT_EQ(err.str(), "");
    const std::string off = "\"key\": false, \"note\": null, \"cents\": null, \"hz\": null, \"level\": 0}\n";
    EXPECT_EQ(out.str(),
        "{\"t\": 0, \"chip\": \"SN76489\", \"voice\": \"Square 1\", " + off
            + "{\"t\": 0, \"chip\": \"SN76489\", \"voice\": \"Square 2\", " + off
            + "{\"t\": 0, \"chip\": \"SN76489\", \"voice\": \"Square 3\", " + off
            + "{\"t\": 0, \"chip\": \"SN76489\", \"voice\": \"Noise\", " + off
            + "{\"t\": 1, \"chip\": \"SN76489\", \"voice\": \"Square 1\", \"key\": true, \"note\": \"A4\", "
              "\"cents\": 2, \"hz\": 440.4, \"level\": 0.5}\n"
              "{\"t\": 1.5, \"chip\": \"SN76489\", \"voice\": \"Square 1\", \"key\": false, \"note\": "
              "\"A4\", "
              "\"cents\": 2, \"hz\": 440.4, \"level\": 0}\n");
}

// The timeline of a real file from --notes holds, at 20 positions, what the reader gives there:
// ten changes and the tick before each.
TEST(VoiceState, NotesOfRealFilesMatchTheReader)
{
    const std::string dir = vgmtest::sharedVgmDir();
    if (dir.empty())
        GTEST_SKIP() << "no shared VGM collection";
    for (const char* file : { "AidanHockey5__ESP8266_VGM_Player_PSG_YM2612/2.vgm",
             "jurjen74__msx-music-generator/title_screen_fm.vgm",
             "NegativeCharge__aypsg2vgm/Old-Tower-outro.vgm", "Rasmus-M__obstacle/title.vgm" }) {
        SCOPED_TRACE(file);
        const std::string path = dir + "/" + file;
        if (!std::filesystem::exists(path))
            continue;
        std::ostringstream out, err;
        ASSERT_EQ(render::run({ "--notes", path }, out, err), 0) << err.str();
        const std::vector<NoteLine> lines = parseNotes(out.str());
        const VgmConversion converted = convertVgm(vgmtest::readFile(path));
        ASSERT_TRUE(converted.ok());
        const Bytes& image = converted.image;

        std::vector<size_t> changes;
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].tick > 0)
                changes.push_back(i);
        ASSERT_GE(changes.size(), 10u);
        std::vector<uint64_t> positions;
        for (size_t k = 0; k < 10; ++k) {
            const uint64_t tick = lines[changes[k * (changes.size() - 1) / 9]].tick;
            positions.push_back(tick);
            positions.push_back(tick - 1);
        }
        for (uint64_t at : positions) {
            SCOPED_TRACE(at);
            std::map<std::string, NoteLine> printed; // each voice's last line at or before the position
            for (const NoteLine& n : lines)
                if (n.tick <= at)
                    printed[n.voice] = n;
            const VGM::VoiceReading r = VGM::voicesAt(image.data(), image.size(), at);
            ASSERT_EQ(printed.size(), r.voices.size());
            for (size_t v = 0; v < r.voices.size(); ++v) {
                const NoteLine& n
                    = printed[std::string("\"") + r.voices[v].chip + "\" \"" + r.voices[v].name + "\""];
                SCOPED_TRACE(n.voice);
                VGM::Note note;
                const bool pitched = VGM::noteOf(r.states[v].hz, note);
                EXPECT_EQ(n.key, r.states[v].key);
                EXPECT_EQ(n.note, pitched ? "\"" + std::string(note.name) + "\"" : "null");
                if (pitched) {
                    EXPECT_EQ(n.cents, note.cents);
                    EXPECT_NEAR(n.hz, r.states[v].hz, 0.0051);
                }
                EXPECT_NEAR(n.level, r.states[v].level, 0.0051);
            }
        }
    }
}
