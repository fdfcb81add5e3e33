// The example tunes: "Marlinet Theme", one arrangement per chip. A small 60 Hz "sound driver"
// plays note lists the way game music drivers do: once per frame it starts notes, steps software
// envelopes and writes only the registers that changed, then waits one frame (735 ticks).
#include "Examples.h"

#include "VgmBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>

namespace examples {

namespace {

using vgmtest::Bytes;
using vgmtest::Gd3Tag;
using vgmtest::VgmBuilder;

const int FrameTicks = 735;   // 60 Hz
const int FramesPerStep = 6;  // a sixteenth note: 150 beats per minute
const double PsgClock = 3579545;
const double Opn2Clock = 7670453;
const double OpllClock = 3579545;

// Drum "notes" in the drum voice.
const int Kick = 36, Snare = 38, Hat = 42;

struct Note {
    int midi;  // < 0: rest
    int steps; // sixteenths
};

int midiOf(const std::string& name)
{
    static const std::map<char, int> base = {{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5}, {'G', 7}, {'A', 9}, {'B', 11}};
    size_t i = 0;
    int n = base.at(name[i++]);
    if (name[i] == '#') {
        ++n;
        ++i;
    } else if (name[i] == 'b') {
        --n;
        ++i;
    }
    return n + 12 * (std::stoi(name.substr(i)) + 1);
}

// "A4:2 r:2 K:1 S:1 H:1" -> notes (K, S, H are the drums).
std::vector<Note> parse(const std::string& text)
{
    std::vector<Note> notes;
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        const size_t colon = token.find(':');
        const std::string name = token.substr(0, colon);
        const int steps = std::stoi(token.substr(colon + 1));
        int midi = -1;
        if (name == "K")
            midi = Kick;
        else if (name == "S")
            midi = Snare;
        else if (name == "H")
            midi = Hat;
        else if (name != "r")
            midi = midiOf(name);
        notes.push_back({midi, steps});
    }
    return notes;
}

double hz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// One section of a song: a note list per voice, all of the same length in steps.
using Section = std::vector<std::vector<Note>>;

// The theme: one bar of introduction, then eight bars (Am F C G, two bars each) that loop.
namespace theme {
const char* introMelody = "r:16";
const char* introBass = "A2:2 r:2 A2:2 r:2 A2:2 r:2 E2:2 G2:2";
const char* introDrums = "K:2 H:2 S:2 H:2 K:2 H:2 S:2 S:1 S:1";
const char* introArp = "r:16";

const char* melody =
    "E5:4 A5:4 G5:2 E5:2 C5:4 "
    "D5:2 E5:2 C5:2 A4:2 B4:4 r:4 "
    "A4:4 C5:4 F5:4 E5:2 D5:2 "
    "C5:6 A4:2 C5:4 D5:4 "
    "E5:4 G5:4 C6:4 B5:2 A5:2 "
    "G5:6 E5:2 G5:4 r:4 "
    "D5:4 G5:4 B5:4 A5:2 G5:2 "
    "F#5:2 G5:2 A5:2 B5:2 D6:8";
const char* bass =
    "A2:2 r:2 A3:2 A2:2 r:2 A2:2 A3:2 r:2 "
    "A2:2 r:2 A3:2 A2:2 r:2 E2:2 G2:2 r:2 "
    "F2:2 r:2 F3:2 F2:2 r:2 F2:2 F3:2 r:2 "
    "F2:2 r:2 F3:2 F2:2 r:2 C3:2 E3:2 r:2 "
    "C3:2 r:2 C4:2 C3:2 r:2 C3:2 C4:2 r:2 "
    "C3:2 r:2 C4:2 C3:2 r:2 G2:2 B2:2 r:2 "
    "G2:2 r:2 G3:2 G2:2 r:2 G2:2 G3:2 r:2 "
    "G2:2 r:2 G3:2 G2:2 r:2 D3:2 F#3:2 r:2";
const char* arp =
    "A4:1 C5:1 E5:1 C5:1 A4:1 C5:1 E5:1 C5:1 A4:1 C5:1 E5:1 C5:1 A4:1 C5:1 E5:1 C5:1 "
    "A4:1 C5:1 E5:1 C5:1 A4:1 C5:1 E5:1 C5:1 A4:1 C5:1 E5:1 C5:1 A4:1 C5:1 E5:1 C5:1 "
    "F4:1 A4:1 C5:1 A4:1 F4:1 A4:1 C5:1 A4:1 F4:1 A4:1 C5:1 A4:1 F4:1 A4:1 C5:1 A4:1 "
    "F4:1 A4:1 C5:1 A4:1 F4:1 A4:1 C5:1 A4:1 F4:1 A4:1 C5:1 A4:1 F4:1 A4:1 C5:1 A4:1 "
    "G4:1 C5:1 E5:1 C5:1 G4:1 C5:1 E5:1 C5:1 G4:1 C5:1 E5:1 C5:1 G4:1 C5:1 E5:1 C5:1 "
    "G4:1 C5:1 E5:1 C5:1 G4:1 C5:1 E5:1 C5:1 G4:1 C5:1 E5:1 C5:1 G4:1 C5:1 E5:1 C5:1 "
    "G4:1 B4:1 D5:1 B4:1 G4:1 B4:1 D5:1 B4:1 G4:1 B4:1 D5:1 B4:1 G4:1 B4:1 D5:1 B4:1 "
    "G4:1 B4:1 D5:1 B4:1 G4:1 B4:1 D5:1 B4:1 G4:1 B4:1 D5:1 B4:1 F#4:1 A4:1 D5:1 A4:1";
const char* drumBar = "K:2 H:2 S:2 H:2 K:1 K:1 H:2 S:2 H:2 ";
const char* drumFill = "K:2 H:2 S:2 H:2 K:2 S:1 S:1 S:1 S:1 S:1 S:1 ";
// Chord tones held two bars each, for the pad voices.
const char* padLow = "A3:32 A3:32 G3:32 G3:32";
const char* padMid = "C4:32 C4:32 C4:32 B3:32";
const char* padHigh = "E4:32 F4:32 E4:32 D4:32";

std::string drums()
{
    std::string s;
    for (int bar = 0; bar < 8; ++bar)
        s += bar == 7 ? drumFill : drumBar;
    return s;
}
} // namespace theme

// What a chip does with the driver's notes. Voices are numbered per arrangement.
class Chip {
public:
    virtual ~Chip() = default;
    virtual void init(VgmBuilder&) {}
    virtual void noteOn(VgmBuilder&, int voice, int midi) = 0;
    virtual void noteOff(VgmBuilder&, int voice) = 0;
    // Once per frame while a note sounds: frames since it began and frames it has left.
    virtual void frame(VgmBuilder&, int /*voice*/, int /*since*/, int /*left*/) {}
    // How the frame's time is spent.
    virtual void endFrame(VgmBuilder& b) { b.wait(FrameTicks); }
    // Frames before a note's end at which it is released (articulation).
    virtual int gate(int /*voice*/) const { return 1; }
};

// Plays a section: every voice's notes, frame by frame.
void perform(VgmBuilder& b, Chip& chip, const Section& section)
{
    struct Cursor {
        size_t index = 0;
        int nextFrame = 0;   // frame at which the next note starts
        int noteStart = -1;
        int noteEnd = -1;
        bool sounding = false;
    };
    std::vector<Cursor> cursors(section.size());
    int totalFrames = 0;
    for (const Note& n : section[0])
        totalFrames += n.steps * FramesPerStep;
    for (int f = 0; f < totalFrames; ++f) {
        for (size_t v = 0; v < section.size(); ++v) {
            Cursor& c = cursors[v];
            const int voice = static_cast<int>(v);
            if (c.index < section[v].size() && f == c.nextFrame) {
                const Note& n = section[v][c.index++];
                c.noteStart = f;
                c.noteEnd = f + n.steps * FramesPerStep;
                c.nextFrame = c.noteEnd;
                if (n.midi >= 0) {
                    chip.noteOn(b, voice, n.midi);
                    c.sounding = true;
                } else if (c.sounding) {
                    chip.noteOff(b, voice);
                    c.sounding = false;
                }
            }
            if (c.sounding) {
                if (c.noteEnd - f <= chip.gate(voice)) {
                    chip.noteOff(b, voice);
                    c.sounding = false;
                } else {
                    chip.frame(b, voice, f - c.noteStart, c.noteEnd - f);
                }
            }
        }
        chip.endFrame(b);
    }
}

Section section(std::initializer_list<std::string> voices)
{
    Section s;
    for (const std::string& v : voices)
        s.push_back(parse(v));
    return s;
}

Gd3Tag tag(const std::u16string& title, const std::u16string& system, const std::u16string& notes)
{
    Gd3Tag t;
    t.titleEn = title;
    t.gameEn = u"Marlinet Examples";
    t.systemEn = system;
    t.authorEn = u"The Marlinet developers";
    t.date = u"2026";
    t.ripper = u"make-examples";
    t.notes = notes;
    return t;
}

// Writes the intro, marks the loop, writes the loop section, ends the data.
Bytes song(VgmBuilder& b, Chip& chip, const Section& intro, const Section& loop, const Gd3Tag& t)
{
    chip.init(b);
    perform(b, chip, intro);
    b.loopHere();
    perform(b, chip, loop);
    b.end();
    b.gd3(t);
    return b.build();
}

// ---------------------------------------------------------------- SN76489
// Voices: 0 melody, 1 arpeggio, 2 bass (tone channels 0..2), 3 drums (noise).
class Sn76489 : public Chip {
public:
    void init(VgmBuilder& b) override
    {
        for (int ch = 0; ch < 4; ++ch)
            b.psg(static_cast<uint8_t>(0x9F | ch << 5)); // all silent
    }
    void noteOn(VgmBuilder& b, int voice, int midi) override
    {
        if (voice == 3) {
            drum_ = midi;
            // White noise; the rate sets its colour.
            const int rate = midi == Hat ? 0 : midi == Snare ? 1 : 2;
            b.psg(static_cast<uint8_t>(0xE0 | (midi == Kick ? 0 : 4) | rate));
            return;
        }
        int n = static_cast<int>(std::lround(PsgClock / (32 * hz(midi))));
        n = std::clamp(n, 1, 1023);
        b.psg(static_cast<uint8_t>(0x80 | voice << 5 | (n & 15)));
        b.psg(static_cast<uint8_t>((n >> 4) & 0x3F));
    }
    void noteOff(VgmBuilder& b, int voice) override { volume(b, voice, 15); }
    void frame(VgmBuilder& b, int voice, int since, int left) override
    {
        static const int start[] = {2, 6, 3}, sustain[] = {5, 10, 6};
        int att;
        if (voice == 3) {
            const int speed = drum_ == Hat ? 4 : drum_ == Snare ? 2 : 3;
            att = std::min(15, (drum_ == Hat ? 5 : 1) + since * speed);
        } else {
            att = std::min(sustain[voice], start[voice] + since / 2);
            if (left <= 2)
                att = std::min(15, att + 3);
        }
        volume(b, voice, att);
    }

private:
    void volume(VgmBuilder& b, int voice, int att)
    {
        if (att == volume_[voice])
            return;
        volume_[voice] = att;
        b.psg(static_cast<uint8_t>(0x90 | voice << 5 | att));
    }
    int volume_[4] = {15, 15, 15, 15};
    int drum_ = Hat;
};

// ---------------------------------------------------------------- AY-3-8910
// Voices: 0 melody (A), 1 bass (B), 2 drums (C: noise through the hardware envelope).
class Ay8910 : public Chip {
public:
    void init(VgmBuilder& b) override
    {
        b.ay(7, 0x1C); // tones A, B on; C tone off; noise only on C
        for (int r = 8; r <= 10; ++r)
            b.ay(static_cast<uint8_t>(r), 0);
    }
    void noteOn(VgmBuilder& b, int voice, int midi) override
    {
        if (voice == 2) {
            // Decaying envelope (shape 0), retriggered by writing the shape.
            const int period = midi == Kick ? 900 : midi == Snare ? 500 : 160;
            b.ay(6, static_cast<uint8_t>(midi == Kick ? 31 : midi == Snare ? 8 : 1));
            b.ay(11, static_cast<uint8_t>(period & 0xFF));
            b.ay(12, static_cast<uint8_t>(period >> 8));
            b.ay(10, 0x10);
            b.ay(13, 0);
            return;
        }
        const int tp = std::clamp(static_cast<int>(std::lround(PsgClock / (32 * hz(midi)))), 1, 4095);
        b.ay(static_cast<uint8_t>(2 * voice), static_cast<uint8_t>(tp & 0xFF));
        b.ay(static_cast<uint8_t>(2 * voice + 1), static_cast<uint8_t>(tp >> 8));
    }
    void noteOff(VgmBuilder& b, int voice) override
    {
        if (voice < 2)
            level(b, voice, 0);
    }
    void frame(VgmBuilder& b, int voice, int since, int left) override
    {
        if (voice == 2)
            return;
        static const int start[] = {12, 12}, sustain[] = {10, 10};
        int l = std::max(sustain[voice], start[voice] - since / 3);
        if (left <= 2)
            l -= 3;
        level(b, voice, l);
    }

private:
    void level(VgmBuilder& b, int voice, int l)
    {
        if (l == level_[voice])
            return;
        level_[voice] = l;
        b.ay(static_cast<uint8_t>(8 + voice), static_cast<uint8_t>(l));
    }
    int level_[2] = {0, 0};
};

// ---------------------------------------------------------------- YM2612 + DAC
struct FmOp {
    int dt, mul, tl, ks, ar, d1r, d2r, sl, rr;
};
struct FmPatch {
    int alg, fb;
    FmOp op[4]; // register order: operator 1, 3, 2, 4
};

// Lead: two modulated carriers (algorithm 4), brassy.
const FmPatch fmLead = {4, 4, {{1, 1, 32, 1, 31, 6, 2, 3, 6}, {3, 2, 38, 1, 31, 8, 2, 4, 6},
                               {0, 1, 22, 1, 31, 5, 1, 2, 7}, {7, 1, 24, 1, 31, 5, 1, 2, 7}}};
// Bell for the arpeggio (algorithm 4, high modulator ratios).
const FmPatch fmBell = {4, 3, {{0, 7, 40, 2, 31, 12, 4, 8, 8}, {0, 3, 44, 2, 31, 10, 4, 8, 8},
                               {0, 1, 34, 2, 31, 9, 3, 6, 8}, {3, 2, 38, 2, 31, 9, 3, 6, 8}}};
// Plucked bass: a chain of four (algorithm 0).
const FmPatch fmBass = {0, 3, {{0, 0, 30, 0, 31, 12, 3, 5, 8}, {0, 1, 28, 0, 31, 10, 3, 5, 8},
                               {0, 1, 36, 0, 31, 8, 3, 5, 8}, {0, 1, 18, 0, 31, 6, 2, 3, 8}}};
// Soft organ pad: four carriers (algorithm 7).
const FmPatch fmPad = {7, 0, {{0, 1, 52, 0, 20, 0, 0, 0, 5}, {3, 2, 58, 0, 20, 0, 0, 0, 5},
                              {7, 1, 54, 0, 20, 0, 0, 0, 5}, {0, 4, 64, 0, 20, 0, 0, 0, 5}}};

// Synthesised drum samples, 8-bit unsigned at 44100 Hz.
Bytes drumSample(int kind)
{
    const int length = kind == Kick ? 7000 : kind == Snare ? 6000 : 2200;
    Bytes s(static_cast<size_t>(length));
    uint32_t noise = 0x1234567;
    double phase = 0;
    for (int i = 0; i < length; ++i) {
        const double t = i / 44100.0;
        noise = noise * 1664525u + 1013904223u;
        const double white = ((noise >> 16) & 0xFFFF) / 32768.0 - 1.0;
        double v;
        if (kind == Kick) {
            phase += 2 * M_PI * (45 + 110 * std::exp(-t * 30)) / 44100.0;
            v = std::sin(phase) * std::exp(-t * 14);
        } else if (kind == Snare) {
            phase += 2 * M_PI * 190 / 44100.0;
            v = 0.45 * std::sin(phase) * std::exp(-t * 30) + 0.6 * white * std::exp(-t * 18);
        } else {
            v = 0.5 * white * std::exp(-t * 60);
        }
        s[static_cast<size_t>(i)] = static_cast<uint8_t>(std::clamp(128 + std::lround(v * 110), 0L, 255L));
    }
    return s;
}

// Voices: 0 lead, 1 bell arpeggio, 2 bass, 3..5 pad (FM channels 1..6 minus the sixth, which the
// DAC takes), 6 drums (PCM channels from the sample bank, mixed into the DAC by bursts).
class Ym2612 : public Chip {
public:
    void init(VgmBuilder& b) override
    {
        b.opn2(0, 0x22, 0x00); // LFO off
        b.opn2(0, 0x27, 0x00); // normal channel-3 mode, timers off
        for (int ch = 0; ch < 6; ++ch)
            b.opn2(0, 0x28, static_cast<uint8_t>(code(ch)));
        const FmPatch* patches[] = {&fmLead, &fmBell, &fmBass, &fmPad, &fmPad};
        for (int ch = 0; ch < 5; ++ch)
            patch(b, ch, *patches[ch]);
        Bytes bank;
        for (int kind : {Kick, Snare, Hat}) {
            const Bytes s = drumSample(kind);
            drums_[kind] = {static_cast<uint32_t>(bank.size()), static_cast<uint16_t>(s.size())};
            bank.insert(bank.end(), s.begin(), s.end());
        }
        b.dataBlock(bank);
        b.opn2(0, 0x2B, 0x80); // DAC on: channel 6 now plays the samples
        for (int c = 0; c < 3; ++c)
            b.pcmShift(c, 0);
    }
    void noteOn(VgmBuilder& b, int voice, int midi) override
    {
        if (voice == 6) {
            const int channel = midi == Kick ? 0 : midi == Snare ? 1 : 2;
            b.pcmLength(channel, drums_[midi].second);
            b.pcmOffset(channel, drums_[midi].first);
            return;
        }
        const int ch = voice;
        int block = 0;
        int fnum = 0;
        for (block = 0; block < 8; ++block) {
            fnum = static_cast<int>(std::lround(hz(midi) * std::pow(2.0, 21 - block) / (Opn2Clock / 144)));
            if (fnum < 2048)
                break;
        }
        b.opn2(0, 0x28, static_cast<uint8_t>(code(ch)));
        const int port = ch / 3, c = ch % 3;
        b.opn2(port, static_cast<uint8_t>(0xA4 + c), static_cast<uint8_t>(block << 3 | fnum >> 8));
        b.opn2(port, static_cast<uint8_t>(0xA0 + c), static_cast<uint8_t>(fnum & 0xFF));
        b.opn2(0, 0x28, static_cast<uint8_t>(0xF0 | code(ch)));
    }
    void noteOff(VgmBuilder& b, int voice) override
    {
        if (voice < 6)
            b.opn2(0, 0x28, static_cast<uint8_t>(code(voice)));
    }
    // Every frame is a burst from the PCM channels: the drums sound through the DAC while the
    // frame's time passes.
    void endFrame(VgmBuilder& b) override { b.pcmBurst(FrameTicks); }
    int gate(int voice) const override { return voice >= 3 ? 0 : 1; }

private:
    static int code(int ch) { return ch < 3 ? ch : ch + 1; }
    static void patch(VgmBuilder& b, int ch, const FmPatch& p)
    {
        const int port = ch / 3, c = ch % 3;
        for (int i = 0; i < 4; ++i) {
            const FmOp& o = p.op[i];
            const uint8_t base = static_cast<uint8_t>(c + 4 * i);
            b.opn2(port, static_cast<uint8_t>(0x30 + base), static_cast<uint8_t>(o.dt << 4 | o.mul));
            b.opn2(port, static_cast<uint8_t>(0x40 + base), static_cast<uint8_t>(o.tl));
            b.opn2(port, static_cast<uint8_t>(0x50 + base), static_cast<uint8_t>(o.ks << 6 | o.ar));
            b.opn2(port, static_cast<uint8_t>(0x60 + base), static_cast<uint8_t>(o.d1r));
            b.opn2(port, static_cast<uint8_t>(0x70 + base), static_cast<uint8_t>(o.d2r));
            b.opn2(port, static_cast<uint8_t>(0x80 + base), static_cast<uint8_t>(o.sl << 4 | o.rr));
            b.opn2(port, static_cast<uint8_t>(0x90 + base), 0);
        }
        b.opn2(port, static_cast<uint8_t>(0xB0 + c), static_cast<uint8_t>(p.fb << 3 | p.alg));
        b.opn2(port, static_cast<uint8_t>(0xB4 + c), 0xC0); // both speakers
    }
    std::map<int, std::pair<uint32_t, uint16_t>> drums_;
};

// ---------------------------------------------------------------- YM2413
// Voices: 0 lead (flute), 1 arpeggio (vibraphone), 2 bass (electric bass), 3..5 pad (organ),
// 6 drums (rhythm mode: bass drum, snare, hi-hat).
class Ym2413 : public Chip {
public:
    void init(VgmBuilder& b) override
    {
        static const int instrument[] = {4, 12, 15, 8, 8, 8};
        static const int volume[] = {1, 5, 2, 7, 7, 7};
        for (int ch = 0; ch < 6; ++ch)
            b.opll(static_cast<uint8_t>(0x30 + ch), static_cast<uint8_t>(instrument[ch] << 4 | volume[ch]));
        // Rhythm channels 7..9 need their pitches and volumes before rhythm mode starts.
        b.opll(0x16, 0x20);
        b.opll(0x17, 0x50);
        b.opll(0x18, 0xC0);
        b.opll(0x26, 0x05);
        b.opll(0x27, 0x05);
        b.opll(0x28, 0x01);
        b.opll(0x36, 0x01); // bass drum volume
        b.opll(0x37, 0x22); // hi-hat, snare
        b.opll(0x38, 0x33); // tom, cymbal
        b.opll(0x0E, 0x20); // rhythm mode, no drum keyed
    }
    void noteOn(VgmBuilder& b, int voice, int midi) override
    {
        if (voice == 6) {
            const int bit = midi == Kick ? 0x10 : midi == Snare ? 0x08 : 0x01;
            b.opll(0x0E, 0x20); // release, then key: a fresh hit
            b.opll(0x0E, static_cast<uint8_t>(0x20 | bit));
            return;
        }
        int block = 0, fnum = 0;
        for (block = 0; block < 8; ++block) {
            fnum = static_cast<int>(std::lround(hz(midi) * std::pow(2.0, 19 - block) / (OpllClock / 72)));
            if (fnum < 512)
                break;
        }
        const int ch = voice;
        b.opll(static_cast<uint8_t>(0x20 + ch), static_cast<uint8_t>(block << 1 | fnum >> 8)); // key off
        b.opll(static_cast<uint8_t>(0x10 + ch), static_cast<uint8_t>(fnum & 0xFF));
        b.opll(static_cast<uint8_t>(0x20 + ch), static_cast<uint8_t>(0x10 | block << 1 | fnum >> 8));
        keyed_[ch] = block << 1 | fnum >> 8;
    }
    void noteOff(VgmBuilder& b, int voice) override
    {
        if (voice < 6)
            b.opll(static_cast<uint8_t>(0x20 + voice), static_cast<uint8_t>(keyed_[voice]));
    }
    int gate(int voice) const override { return voice >= 3 ? 0 : 1; }

private:
    int keyed_[6] = {};
};

// ---------------------------------------------------------------- PCM chime
// Three bell strokes (C6, E6, G6) from inharmonic partials, 8-bit unsigned at 44100 Hz.
Bytes chime()
{
    const int length = 44100 * 2;
    Bytes s(static_cast<size_t>(length));
    const double notes[] = {1046.5, 1318.5, 1568.0};
    const double partials[][2] = {{1.0, 1.0}, {2.76, 0.45}, {5.4, 0.25}, {0.5, 0.35}};
    for (int i = 0; i < length; ++i) {
        double v = 0;
        for (int n = 0; n < 3; ++n) {
            const double t = (i - n * 9000) / 44100.0;
            if (t < 0)
                continue;
            for (const auto& p : partials)
                v += p[1] * std::sin(2 * M_PI * notes[n] * p[0] * t) * std::exp(-t * (2.5 + p[0]));
        }
        s[static_cast<size_t>(i)] = static_cast<uint8_t>(std::clamp(128 + std::lround(v * 38), 0L, 255L));
    }
    return s;
}

} // namespace

std::vector<File> all()
{
    using namespace theme;
    std::vector<File> files;
    // Both FM arrangements: lead, arpeggio, bass, three pad voices and the drums.
    const Section fmIntro = section({introMelody, introArp, introBass, "r:16", "r:16", "r:16", introDrums});
    const Section fmLoop = section({melody, arp, bass, padLow, padMid, padHigh, drums()});
    {
        VgmBuilder b;
        b.sn76489(3579545).snFeedback(0x0009).snShiftWidth(16);
        Sn76489 chip;
        files.push_back({"sn76489-theme.vgm",
                         song(b, chip, section({introMelody, introArp, introBass, introDrums}),
                              section({melody, arp, bass, drums()}),
                              tag(u"Marlinet Theme (SN76489)", u"Sega Master System",
                                  u"Melody, arpeggio and bass on the three squares, drums on the noise."))});
    }
    {
        VgmBuilder b;
        b.version(0x151).sn76489(3579545).ay8910(1789773);
        Ay8910 chip;
        files.push_back({"ay8910-theme.vgm",
                         song(b, chip, section({introMelody, introBass, introDrums}),
                              section({melody, bass, drums()}),
                              tag(u"Marlinet Theme (AY-3-8910)", u"AY-3-8910",
                                  u"Melody and bass on tones A and B, drums on noise C through the envelope."))});
    }
    {
        VgmBuilder b;
        b.sn76489(3579545).ym2612(static_cast<uint32_t>(Opn2Clock));
        Ym2612 chip;
        files.push_back({"ym2612-theme.vgm",
                         song(b, chip,
                              fmIntro, fmLoop,
                              tag(u"Marlinet Theme (YM2612)", u"Sega Mega Drive",
                                  u"Five FM voices; drums are samples played through the DAC."))});
    }
    {
        VgmBuilder b;
        b.sn76489(3579545).ym2413(static_cast<uint32_t>(OpllClock));
        Ym2413 chip;
        files.push_back({"ym2413-theme.vgm",
                         song(b, chip,
                              fmIntro, fmLoop,
                              tag(u"Marlinet Theme (YM2413)", u"Sega Master System (FM)",
                                  u"Built-in instruments with rhythm-mode drums."))});
    }
    files.push_back({"chime.pcm", chime()});
    return files;
}

bool writeAll(const std::string& dir)
{
    for (const File& f : all())
        if (!vgmtest::writeFile(dir + "/" + f.name, f.bytes))
            return false;
    return true;
}

} // namespace examples
