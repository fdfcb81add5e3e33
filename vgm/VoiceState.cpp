#include "VoiceState.h"

#include "SeekWalk.h"
#include "VgmFields.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace VGM {

namespace {

    // Clocks as the engine takes them from the header: flags in the top bits masked, and a PSG
    // clock it cannot emulate replaced by the usual one (FM clocks out of range leave the chip out).
    const uint32_t ClockMask = 0x3FFFFFFF;
    const uint32_t DefaultPsgClock = 3579545;
    const uint32_t MinPsgClock = 100000, MaxPsgClock = 10000000;
    const uint32_t MinFmClock = 1000000, MaxFmClock = 40000000;
    const uint32_t LastSharedClockVersion = 0x10F; // one FM clock for whichever FM chip is used
    const int SnClockField = 0x0C, SnFeedbackField = 0x28, SnWidthField = 0x2A, AyClockField = 0x74;

    const double UltrasoundHz = 20000;
    // The DAC counts as playing this long after a write: a drum sample's writes come many times a
    // millisecond, and 50 ms keeps even a short hit in at least one frame of a 30 Hz display.
    const uint64_t DacHoldTicks = 2205;

    enum class Fm { None, Ym2612, Ym2413 };

    const Voice SnVoices[] = { { "SN76489", "Square 1" }, { "SN76489", "Square 2" },
        { "SN76489", "Square 3" }, { "SN76489", "Noise" } };
    const Voice AyVoices[] = { { "AY-3-8910", "A" }, { "AY-3-8910", "B" }, { "AY-3-8910", "C" } };
    const Voice OpnVoices[] = { { "YM2612", "FM 1" }, { "YM2612", "FM 2" }, { "YM2612", "FM 3" },
        { "YM2612", "FM 4" }, { "YM2612", "FM 5" }, { "YM2612", "FM 6" }, { "YM2612", "FM 3 op 1" },
        { "YM2612", "FM 3 op 2" }, { "YM2612", "FM 3 op 3" } };
    const Voice OpllVoices[] = { { "YM2413", "FM 1" }, { "YM2413", "FM 2" }, { "YM2413", "FM 3" },
        { "YM2413", "FM 4" }, { "YM2413", "FM 5" }, { "YM2413", "FM 6" }, { "YM2413", "FM 7" },
        { "YM2413", "FM 8" }, { "YM2413", "FM 9" }, { "YM2413", "Bass drum" }, { "YM2413", "Snare drum" },
        { "YM2413", "Tom-tom" }, { "YM2413", "Top cymbal" }, { "YM2413", "Hi-hat" } };
    const Voice DacVoice = { "DAC", "PCM" };

    // Which chips a command writes, so the timeline reads only their voices again.
    const unsigned SnBit = 1, AyBit = 2, FmBit = 4, DacBit = 8, AllChips = 15;

    // The chips of an image and where their voices stand in the list.
    struct Chips {
        bool sn = false, ay = false;
        Fm fm = Fm::None;
        double psgClock = DefaultPsgClock;
        uint32_t psgClockTicks = DefaultPsgClock;
        int snWidth = 16;
        double fmClock = 0;
        int snAt = -1, ayAt = -1, fmAt = -1, dacAt = -1;
        std::vector<Voice> voices;
    };

    uint32_t clockAt(const uint8_t* file, int64_t dataStart, int field)
    {
        return field + 4 <= dataStart ? le32(file + field) & ClockMask : 0;
    }

    // The engine's command lengths for its scan of old headers, by the high nibble (as
    // Vgm_Emu_Impl::command_len gives them: this library does without the engine).
    int64_t scanLength(const uint8_t* p)
    {
        switch (p[0] >> 4) {
        case 0x3:
        case 0x4:
            return 2;
        case 0x5:
        case 0xA:
        case 0xB:
            return 3;
        case 0xC:
        case 0xD:
            return 4;
        case 0xE:
        case 0xF:
            return 5;
        default:
            return 1;
        }
    }

    // Which FM chip the engine emulates: the YM2612 before the YM2413; a header before 1.10 gives
    // one clock, which the first FM command assigns.
    Fm fmChip(const uint8_t* file, int64_t size, uint32_t& clock)
    {
        auto inRange = [](uint32_t c) { return c >= MinFmClock && c <= MaxFmClock ? c : 0u; };
        uint32_t ym2612 = inRange(le32(file + Ym2612ClockField) & ClockMask);
        uint32_t ym2413 = inRange(le32(file + Ym2413ClockField) & ClockMask);
        if (ym2413 && le32(file + VersionField) <= LastSharedClockVersion) {
            for (int64_t at = 0x40; at < size;) {
                const uint8_t* p = file + at;
                int64_t n;
                if (p[0] == 0x51) {
                    ym2612 = 0;
                    break;
                } else if (p[0] == 0x52 || p[0] == 0x53) {
                    ym2612 = ym2413;
                    ym2413 = 0;
                    break;
                } else if (p[0] == 0x54) {
                    ym2612 = ym2413 = 0;
                    break;
                } else if (p[0] == 0x66) {
                    break;
                } else if (p[0] == 0x50 || p[0] == 0x64) {
                    n = 2;
                } else if (p[0] == 0x61) {
                    n = 3;
                } else if (p[0] == 0x67) {
                    if (size - at < 7)
                        break;
                    n = 7 + int64_t(le32(p + 3));
                } else {
                    n = scanLength(p);
                }
                if (n > size - at)
                    break;
                at += n;
            }
        }
        clock = ym2612 ? ym2612 : ym2413;
        return ym2612 ? Fm::Ym2612 : ym2413 ? Fm::Ym2413 : Fm::None;
    }

    Chips chipsOf(const uint8_t* file, int64_t size, const TrackLayout& layout)
    {
        Chips c;
        auto add = [&c](const Voice* begin, const Voice* end) {
            const int at = int(c.voices.size());
            c.voices.insert(c.voices.end(), begin, end);
            return at;
        };
        const uint32_t sn = le32(file + SnClockField) & ClockMask;
        c.psgClockTicks = sn >= MinPsgClock && sn <= MaxPsgClock ? sn : DefaultPsgClock;
        c.psgClock = c.psgClockTicks;
        if (sn) {
            c.sn = true;
            c.snAt = add(std::begin(SnVoices), std::end(SnVoices));
        }
        const int width = std::min<int>(file[SnWidthField], 16);
        c.snWidth = le16(file + SnFeedbackField) && width > 0 ? width : 16;
        if (clockAt(file, layout.dataStart, AyClockField)) {
            c.ay = true;
            c.ayAt = add(std::begin(AyVoices), std::end(AyVoices));
        }
        uint32_t fmClock = 0;
        c.fm = fmChip(file, size, fmClock);
        c.fmClock = fmClock;
        if (c.fm == Fm::Ym2612)
            c.fmAt = add(std::begin(OpnVoices), std::end(OpnVoices));
        else if (c.fm == Fm::Ym2413)
            c.fmAt = add(std::begin(OpllVoices), std::end(OpllVoices));
        if (c.fm != Fm::None) // without an FM chip the engine never mixes the DAC in
            c.dacAt = add(&DacVoice, &DacVoice + 1);
        return c;
    }

    unsigned chipsWritten(const unsigned char* p)
    {
        switch (p[0]) {
        case 0x4F:
        case 0x50:
            return SnBit;
        case 0xA0:
            return AyBit;
        case 0x51:
            return FmBit;
        case 0x52:
            return p[1] == 0x2A ? DacBit : p[1] == 0x2B ? FmBit | DacBit : FmBit;
        case 0x53:
            return FmBit;
        case 0x96:
        case 0x97:
            return DacBit;
        default:
            return (p[0] & 0xF0) == 0x80 ? DacBit : 0;
        }
    }

    // Amplitude for an attenuation in dB: a table per chip, as the timeline reads voices often.
    template <int N> struct Levels {
        float of[N];
        Levels(double dbPerStep, int silentFrom)
        {
            for (int i = 0; i < N; ++i)
                of[i] = i < silentFrom ? float(std::pow(10.0, -dbPerStep * i / 20)) : 0;
        }
    };
    const Levels<16> SnLevels(2, 15); // 2 dB steps, 15 off
    const Levels<16> OpllLevels(3, 16); // 3 dB steps, 15 still sounds (45 dB down)
    // The AY-3-8910's amplitude table: 255 x 2^((n - 15) / 2) for n >= 1 (about 3 dB steps), 0 off.
    const struct AyLevels {
        float of[16];
        AyLevels()
        {
            of[0] = 0;
            for (int n = 1; n < 16; ++n)
                of[n] = float(std::pow(2.0, (n - 15) / 2.0));
        }
    } AyLevel;

    void finish(VoiceState& v)
    {
        if (v.level <= 0) {
            v.level = 0;
            v.marks |= Silent;
        }
        if (v.hz > UltrasoundHz)
            v.marks |= Inaudible;
    }

    // --- SN76489 ---------------------------------------------------------------------------
    // Registers: r = 2i tone of square i (10 bits), 2i+1 its attenuation (2 dB steps, 15 off),
    // 6 noise control (bit 2 white, bits 0-1 rate: 3 = square 3's tone), 7 noise attenuation.
    void snVoices(const RegisterState& s, const Chips& c, VoiceState* out)
    {
        const int stereo = s.ggStereo() < 0 ? 0xFF : s.ggStereo();
        for (int i = 0; i < 4; ++i) {
            VoiceState v;
            v.marks = 0;
            const int att = s.psg(2 * i + 1) < 0 ? 15 : s.psg(2 * i + 1);
            v.key = att < 15;
            v.level = SnLevels.of[att];
            if (!((stereo >> i) & 0x11))
                v.marks |= Muted;
            if (i < 3) {
                const int tone = std::max(s.psg(2 * i), 0);
                v.hz = tone ? c.psgClock / (32.0 * tone) : 0;
                if (tone <= 8) // the device renders these periods silent: above 14 kHz at 3.58 MHz
                    v.marks |= Inaudible;
            } else {
                const int noise = s.psg(6);
                if (noise < 0 || (noise & 4)) {
                    v.marks |= Noise;
                } else {
                    // Periodic noise: one pulse round the shift register, a shift every 2 x period.
                    const int rate = noise & 3;
                    const int period = rate < 3 ? 256 << rate : 16 * std::max(s.psg(4), 0);
                    const int step = period ? 2 * period : 16;
                    v.hz = c.psgClock / (double(step) * c.snWidth);
                }
            }
            finish(v);
            out[i] = v;
        }
    }

    // --- AY-3-8910 ---------------------------------------------------------------------------
    // Registers: 0-5 tone periods (12 bits, low byte first), 6 noise period, 7 mixer (bits 0-2
    // tone off, 3-5 noise off), 8-10 levels (bit 4: the envelope), 11-12 envelope period, 13 its
    // shape. The device clocks it at half the SN76489's clock.
    void ayVoices(const RegisterState& s, const Chips& c, VoiceState* out)
    {
        auto reg = [&s](int r) { return s.ay(r) >= 0 ? s.ay(r) : r == 7 ? 0xFF : 0; };
        int shape = s.ay(13) < 0 ? 9 : s.ay(13);
        if (!(shape & 8))
            shape = shape & 4 ? 15 : 9;
        // Shapes 8 and 12 saw (16 steps a cycle), 10 and 14 triangle (32); the others stop.
        const int envelopeSteps = (shape & 1) ? 0 : (shape & 2) ? 32 : 16;
        const int envelopePeriod = std::max(reg(12) << 8 | reg(11), 1);
        const uint32_t inaudiblePeriod = (c.psgClockTicks + 16384) / 32768;
        for (int i = 0; i < 3; ++i) {
            VoiceState v;
            v.marks = 0;
            const int tone = std::max((reg(2 * i + 1) & 15) << 8 | reg(2 * i), 1);
            const bool toneOn = !((reg(7) >> i) & 1);
            const bool noiseOn = !((reg(7) >> (i + 3)) & 1);
            const int level = reg(8 + i);
            const bool envelope = level & 0x10;
            v.level = envelope ? 1 : AyLevel.of[level & 15];
            // With tone and noise off a channel gives its level as it stands: the envelope's wave,
            // or a constant a fixed level only makes heard as it changes.
            v.key = envelope || ((toneOn || noiseOn) && (level & 15));
            if (toneOn) {
                v.hz = c.psgClock / (32.0 * tone);
                if (uint32_t(16 * tone) <= inaudiblePeriod)
                    v.marks |= Inaudible;
            } else if (envelope && envelopeSteps) {
                v.hz = c.psgClock / (32.0 * envelopePeriod * envelopeSteps);
            }
            if (noiseOn)
                v.marks |= Noise;
            if (envelope)
                v.marks |= Envelope;
            finish(v);
            out[i] = v;
        }
    }

    // --- YM2612 --------------------------------------------------------------------------------
    // Per channel (port 0: channels 1-3, port 1: 4-6; +ch): A0/A4 F-number low / block and high
    // bits, B0 algorithm, B4 panning (bit 7 left, bit 6 right); per operator (+0 op 1, +8 op 2,
    // +4 op 3, +C op 4): 30 multiple, 40 total level (0.75 dB steps). 28 keys (bits 4-7: ops 1-4),
    // 27 bit 6 channel 3's special mode (ops 1-3 at A9/AD, AA/AE, A8/AC), 2B bit 7 the DAC.
    const int OpnOperatorOffset[4] = { 0, 8, 4, 12 };
    const int OpnCarriers[8] = { 8, 8, 8, 8, 0xA, 0xE, 0xE, 0xF }; // bit k: operator k + 1
    const int OpnSilentTotalLevel = 104; // 78 dB down: the chip's output table ends there
    // A modulator that far down (about 47 dB) no longer colours the carrier it feeds.
    const int FaintModulatorLevel = 63;

    const Levels<128> OpnLevels(0.75, OpnSilentTotalLevel);
    float opnLevel(int totalLevel)
    {
        return OpnLevels.of[totalLevel];
    }

    // F-number and block to Hz, for a multiple of 1.
    double opnHz(const Chips& c, int fnum, int block)
    {
        return fnum * c.fmClock / 144.0 * std::ldexp(1.0, block - 21);
    }

    void opnVoices(const RegisterState& s, const Chips& c, VoiceState* out)
    {
        auto reg = [&s](int port, int r) {
            const int v = s.opn(port, r);
            return v >= 0 ? v : (r >= 0xB4 && r <= 0xB6) ? 0xC0 : 0; // the reset pans every channel
        };
        const bool special = reg(0, 0x27) & 0x40;
        const int dacReg = s.opn(0, 0x2B);
        const bool dac = dacReg >= 0 && (dacReg & 0x80);
        for (int channel = 0; channel < 6; ++channel) {
            const int port = channel / 3, ch = channel % 3;
            const int keys = std::max(s.opnKey(port * 4 + ch), 0);
            const int carriers = OpnCarriers[reg(port, 0xB0 + ch) & 7];
            const bool muted = !(reg(port, 0xB4 + ch) & 0xC0) || (channel == 5 && dac);
            int tl[4], mul[4]; // mul in halves: 0 means 1/2
            for (int k = 0; k < 4; ++k) {
                tl[k] = reg(port, 0x40 + OpnOperatorOffset[k] + ch) & 127;
                const int m = reg(port, 0x30 + OpnOperatorOffset[k] + ch) & 15;
                mul[k] = m ? 2 * m : 1;
            }
            const int a4 = reg(port, 0xA4 + ch);
            const double base = opnHz(c, (a4 & 7) << 8 | reg(port, 0xA0 + ch), (a4 >> 3) & 7);

            auto voice = [&](int k, bool carrier) {
                VoiceState v;
                v.marks = muted ? Muted : 0;
                if (carrier) {
                    v.key = (keys >> (4 + k)) & 1;
                    v.level = opnLevel(tl[k]);
                } else {
                    v.level = 0;
                }
                return v;
            };
            VoiceState v;
            if (channel == 2 && special) {
                // Operator 4 keeps the channel's own frequency; 1 to 3 have theirs.
                v = voice(3, true);
                v.hz = base * mul[3] / 2;
                static const int ownFrequency[3] = { 1, 2, 0 }; // op 1: A9/AD, op 2: AA/AE, op 3: A8/AC
                for (int k = 0; k < 3; ++k) {
                    const bool carrier = (carriers >> k) & 1;
                    VoiceState op = voice(k, carrier);
                    if (carrier) {
                        const int n = ownFrequency[k];
                        const int high = reg(0, 0xAC + n);
                        op.hz = opnHz(c, (high & 7) << 8 | reg(0, 0xA8 + n), (high >> 3) & 7) * mul[k] / 2;
                    }
                    finish(op);
                    if (!op.hz)
                        op.marks |= Inaudible;
                    out[6 + k] = op;
                }
            } else {
                v.marks = muted ? Muted : 0;
                // The channel's fundamental: the multiples its audible operators share (with
                // carrier x 1 and modulator x 3, the channel frequency; with x 2 and x 2, an
                // octave above).
                int shared = 0, carrierShared = 0;
                for (int k = 0; k < 4; ++k) {
                    const bool carrier = (carriers >> k) & 1;
                    if (carrier) {
                        v.key = v.key || ((keys >> (4 + k)) & 1);
                        v.level = std::max(v.level, opnLevel(tl[k]));
                        carrierShared = std::gcd(carrierShared, mul[k]);
                    }
                    if (tl[k] < (carrier ? OpnSilentTotalLevel : FaintModulatorLevel))
                        shared = std::gcd(shared, mul[k]);
                }
                v.hz = base * (shared ? shared : carrierShared) / 2;
                if (channel == 2) {
                    for (int k = 0; k < 3; ++k) {
                        VoiceState off;
                        off.marks = Silent | Inaudible;
                        out[6 + k] = off;
                    }
                }
            }
            finish(v);
            if (!v.hz)
                v.marks |= Inaudible;
            out[channel] = v;
        }
    }

    // --- YM2413 --------------------------------------------------------------------------------
    // Per channel c: 10+c F-number low bits, 20+c bit 0 its top bit, bits 1-3 block, bit 4 key,
    // 30+c instrument (high nibble) and volume (low: 3 dB steps). 0E: bit 5 rhythm mode, bits 4-0
    // bass drum, snare, tom-tom, top cymbal, hi-hat; in rhythm mode 36 low is the bass drum's
    // volume, 37 the hi-hat's (high) and snare's, 38 the tom-tom's (high) and cymbal's.
    // Instruments: bytes 0 and 1 (modulator, carrier) hold the multiple in their low nibble, byte
    // 2 the modulator's total level in its low six bits; instrument 0 is registers 00-07.
    const uint8_t OpllInstruments[19][3] = { { 0x00, 0x00, 0x00 }, { 0x71, 0x61, 0x1E }, { 0x13, 0x41, 0x1A },
        { 0x13, 0x01, 0x99 }, { 0x11, 0x61, 0x0E }, { 0x32, 0x21, 0x1E }, { 0x31, 0x22, 0x16 },
        { 0x21, 0x61, 0x1D }, { 0x33, 0x21, 0x2D }, { 0x61, 0x61, 0x1B }, { 0x41, 0x61, 0x0B },
        { 0x33, 0x01, 0x83 }, { 0x17, 0xC1, 0x24 }, { 0x61, 0x50, 0x0C }, { 0x01, 0x01, 0x55 },
        { 0x41, 0x41, 0x89 }, { 0x01, 0x01, 0x18 }, { 0x01, 0x01, 0x00 }, { 0x05, 0x01, 0x00 } };
    const int OpllMultiple[16] = { 1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30 }; // in halves
    const int BassDrum = 16, TomCymbal = 18;

    void opllVoices(const RegisterState& s, const Chips& c, VoiceState* out)
    {
        auto reg = [&s](int r) { return std::max(s.opll(r), 0); };
        auto base = [&](int ch) {
            const int r20 = reg(0x20 + ch);
            return ((r20 & 1) << 8 | reg(0x10 + ch)) * c.fmClock / 72.0
                * std::ldexp(1.0, ((r20 >> 1) & 7) - 19);
        };
        auto level = [](int volume) { return OpllLevels.of[volume]; };
        const bool rhythm = reg(0x0E) & 0x20;
        for (int ch = 0; ch < 9; ++ch) {
            VoiceState v;
            v.marks = 0;
            const int inst = reg(0x30 + ch) >> 4;
            const uint8_t user[3] = { uint8_t(reg(0)), uint8_t(reg(1)), uint8_t(reg(2)) };
            const uint8_t* patch = inst ? OpllInstruments[inst] : user;
            // The fundamental the two operators share, unless the modulator is all but off.
            const int carrier = OpllMultiple[patch[1] & 15], modulator = OpllMultiple[patch[0] & 15];
            const int shared = (patch[2] & 63) < FaintModulatorLevel ? std::gcd(carrier, modulator) : carrier;
            v.hz = base(ch) * shared / 2;
            v.level = level(reg(0x30 + ch) & 15);
            if (rhythm && ch >= 6)
                v.marks |= Muted;
            else
                v.key = reg(0x20 + ch) & 0x10;
            finish(v);
            if (!v.hz)
                v.marks |= Inaudible;
            out[ch] = v;
        }
        // Drums: keyed by their bit in 0E or by their channel's key (as the chip's slot flags).
        struct Drum {
            int bit, channel, volumeReg, shift;
            bool pitched;
        };
        static const Drum drums[5] = { { 0x10, 6, 0x36, 0, true }, { 0x08, 7, 0x37, 0, false },
            { 0x04, 8, 0x38, 4, true }, { 0x02, 8, 0x38, 0, false }, { 0x01, 7, 0x37, 4, false } };
        for (int d = 0; d < 5; ++d) {
            const Drum& drum = drums[d];
            VoiceState v;
            if (rhythm) {
                v.marks = drum.pitched ? 0 : Noise;
                v.key = (reg(0x0E) & drum.bit) || (reg(0x20 + drum.channel) & 0x10);
                v.level = level((reg(drum.volumeReg) >> drum.shift) & 15);
                if (drum.pitched) {
                    // The bass drum sounds its instrument's shared multiple, the tom-tom its operator's.
                    const uint8_t* patch = OpllInstruments[drum.channel == 6 ? BassDrum : TomCymbal];
                    const int multiple = drum.channel == 6
                        ? std::gcd(OpllMultiple[patch[0] & 15], OpllMultiple[patch[1] & 15])
                        : OpllMultiple[patch[0] & 15];
                    v.hz = base(drum.channel) * multiple / 2;
                    if (!v.hz)
                        v.marks |= Inaudible;
                }
                finish(v);
            }
            out[9 + d] = v;
        }
    }

    // --- DAC -------------------------------------------------------------------------------------
    VoiceState dacVoice(const RegisterState& s, const Chips& c, int64_t writtenAt, uint64_t tick)
    {
        // With the YM2413 nothing switches the DAC off; with the YM2612, register 2B does.
        const int enable = s.opn(0, 0x2B);
        const bool on = c.fm == Fm::Ym2413 || enable < 0 || (enable & 0x80);
        VoiceState v;
        v.key = on && writtenAt >= 0 && uint64_t(writtenAt) + DacHoldTicks >= tick;
        v.level = v.key ? 1 : 0;
        v.marks = v.key ? 0 : Silent;
        return v;
    }

    // The voices of the chips in `which`, at `tick`, into `out` (one entry per voice).
    void readVoices(const RegisterState& s, const Chips& c, unsigned which, int64_t dacWrittenAt,
        uint64_t tick, VoiceState* out)
    {
        if ((which & SnBit) && c.sn)
            snVoices(s, c, out + c.snAt);
        if ((which & AyBit) && c.ay)
            ayVoices(s, c, out + c.ayAt);
        if ((which & FmBit) && c.fm == Fm::Ym2612)
            opnVoices(s, c, out + c.fmAt);
        if ((which & FmBit) && c.fm == Fm::Ym2413)
            opllVoices(s, c, out + c.fmAt);
        if ((which & DacBit) && c.dacAt >= 0)
            out[c.dacAt] = dacVoice(s, c, dacWrittenAt, tick);
    }

    // The loop's passes a timeline holds after the one the walk timed. Each pass's register state
    // is the one before's, and so is the DAC's (which looks back only its hold), unless the hold
    // reaches past a pass's start: then the pass after that one is the first to repeat.
    uint64_t coveredPasses(uint64_t pass)
    {
        return pass > DacHoldTicks + 1 ? 1 : 2;
    }

    // Positions past the last tick a goal can name are that tick.
    uint64_t goalAfter(uint64_t position)
    {
        return std::min(position, RegisterWalk::Unbounded - 2) + 1;
    }

} // namespace

bool noteOf(double hz, Note& note)
{
    note = Note();
    if (!(hz > 0) || !std::isfinite(hz))
        return false;
    static const char* const names[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const double semitones = 69 + 12 * std::log2(hz / 440.0); // MIDI numbering: A4 = 69
    // Far outside hearing a number still names it; the range keeps the name in its buffer.
    const long n = std::lround(std::clamp(semitones, -1200.0, 1200.0));
    note.cents = int(std::lround((std::clamp(semitones, -1200.0, 1200.0) - double(n)) * 100));
    note.key = int(n);
    const int octave = int(n >= 0 ? n / 12 : -((-n + 11) / 12)) - 1;
    std::snprintf(note.name, sizeof note.name, "%s%d", names[((n % 12) + 12) % 12], octave);
    return true;
}

// Records the state changes while the walk goes: after every tick that has commands, the voices
// of the chips they wrote are read again; the DAC's voice also ends when its hold runs out.
class TimelineRecorder : public RegisterWalk::Observer {
public:
    TimelineRecorder(VoiceTimeline& timeline, const RegisterWalk& walk, const Chips& chips)
        : timeline_(timeline)
        , walk_(walk)
        , chips_(chips)
        , current_(timeline.initial_)
        , scratch_(current_)
    {
    }

    void command(const unsigned char* p, uint64_t t) override
    {
        if (pending_ && t > tick_)
            flush(t);
        tick_ = t;
        pending_ = true;
        dirty_ |= chipsWritten(p);
    }

    bool looped(uint64_t t) override
    {
        if (!looped_) {
            looped_ = true;
            timeline_.firstEnd_ = t;
        }
        // Lookups past the passes seen fold onto them.
        return !(walk_.passTimed()
            && t >= walk_.timedAt() + coveredPasses(walk_.passLength()) * walk_.passLength());
    }

    // Records what the last commands changed, and the DAC's end before `next`.
    void finish(uint64_t next)
    {
        if (pending_)
            flush(next);
        if (!looped_)
            timeline_.firstEnd_ = walk_.time();
    }

private:
    void flush(uint64_t next)
    {
        // The DAC's voice depends on time: read it at every tick while it plays.
        if (chips_.dacAt >= 0 && current_[size_t(chips_.dacAt)].key)
            dirty_ |= DacBit;
        readVoices(walk_.state(), chips_, dirty_, walk_.dacWrittenAt(), tick_, scratch_.data());
        record(tick_, dirty_);
        dirty_ = 0;
        pending_ = false;
        if (chips_.dacAt >= 0 && current_[size_t(chips_.dacAt)].key) {
            const uint64_t end = uint64_t(walk_.dacWrittenAt()) + DacHoldTicks + 1;
            if (end < next) {
                scratch_[size_t(chips_.dacAt)] = dacVoice(walk_.state(), chips_, walk_.dacWrittenAt(), end);
                record(end, DacBit);
            }
        }
    }

    // Keeps the changes of the voices of the chips in `which`.
    void record(uint64_t tick, unsigned which)
    {
        const struct {
            unsigned bit;
            int at;
            size_t count;
        } chips[] = { { SnBit, chips_.snAt, 4 }, { AyBit, chips_.ayAt, 3 },
            { FmBit, chips_.fmAt, chips_.fm == Fm::Ym2612 ? std::size(OpnVoices) : std::size(OpllVoices) },
            { DacBit, chips_.dacAt, 1 } };
        for (const auto& chip : chips) {
            if (!(which & chip.bit) || chip.at < 0)
                continue;
            for (size_t v = size_t(chip.at); v < size_t(chip.at) + chip.count; ++v) {
                if (scratch_[v] != current_[v]) {
                    current_[v] = scratch_[v];
                    timeline_.changes_[v].push_back({ tick, current_[v] });
                }
            }
        }
    }

    VoiceTimeline& timeline_;
    const RegisterWalk& walk_;
    const Chips& chips_;
    std::vector<VoiceState> current_;
    std::vector<VoiceState> scratch_;
    uint64_t tick_ = 0;
    bool pending_ = false;
    unsigned dirty_ = 0;
    bool looped_ = false;
};

VoiceTimeline::VoiceTimeline(const uint8_t* image, size_t size)
{
    TrackLayout layout;
    if (!trackLayout(image, int64_t(size), layout)) {
        error_ = WrongFileType;
        return;
    }
    const Chips chips = chipsOf(image, int64_t(size), layout);
    voices_ = chips.voices;
    initial_.resize(voices_.size());
    readVoices(RegisterState(image), chips, AllChips, -1, 0, initial_.data());
    changes_.resize(voices_.size());

    RegisterWalk walk(image, layout);
    TimelineRecorder recorder(*this, walk, chips);
    const bool walked = walk.run(RegisterWalk::Unbounded, &recorder);
    if (!walked) {
        error_ = walk.error();
        voices_.clear();
        initial_.clear();
        changes_.clear();
        return;
    }
    recorder.finish(walk.ended() ? RegisterWalk::Unbounded : walk.time());
    timed_ = walk.passTimed() && !walk.ended();
    timedAt_ = walk.timedAt();
    pass_ = walk.passLength();
    thirdPass_ = coveredPasses(pass_) > 1;
}

void VoiceTimeline::stateAt(uint64_t position, std::vector<VoiceState>& out) const
{
    out.resize(voices_.size());
    uint64_t tick = goalAfter(position) - 1;
    // As the walk folds a goal past one more pass: onto the pass after the timed one.
    if (timed_ && tick >= timedAt_ + pass_) {
        // As the walk folds a goal past one more pass: onto the pass after it.
        tick = timedAt_ + pass_ + ((tick - timedAt_) % pass_ + 1) % pass_ - 1;
        // Where the state of that pass is the one before's: onto that.
        if (!thirdPass_ && tick >= timedAt_ + pass_)
            tick -= pass_;
    }
    for (size_t v = 0; v < voices_.size(); ++v) {
        const std::vector<Change>& changes = changes_[v];
        const auto after = std::upper_bound(changes.begin(), changes.end(), tick,
            [](uint64_t t, const Change& change) { return t < change.tick; });
        out[v] = after == changes.begin() ? initial_[v] : std::prev(after)->state;
    }
}

std::vector<VoiceTimeline::Event> VoiceTimeline::events() const
{
    std::vector<Event> all;
    for (size_t v = 0; v < changes_.size(); ++v)
        for (const Change& change : changes_[v])
            if (!timed_ || change.tick < firstEnd_)
                all.push_back({ change.tick, int(v), change.state });
    std::stable_sort(all.begin(), all.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });
    return all;
}

std::vector<Voice> voicesOf(const uint8_t* image, size_t size)
{
    TrackLayout layout;
    if (!trackLayout(image, int64_t(size), layout))
        return {};
    return chipsOf(image, int64_t(size), layout).voices;
}

VoiceReading voicesAt(const uint8_t* image, size_t size, uint64_t position)
{
    VoiceReading reading;
    TrackLayout layout;
    if (!trackLayout(image, int64_t(size), layout)) {
        reading.error = WrongFileType;
        return reading;
    }
    const Chips chips = chipsOf(image, int64_t(size), layout);
    RegisterWalk walk(image, layout);
    if (!walk.run(goalAfter(position))) {
        reading.error = walk.error();
        return reading;
    }
    reading.voices = chips.voices;
    reading.states.resize(chips.voices.size());
    readVoices(walk.state(), chips, AllChips, walk.dacWrittenAt(), walk.goal() - 1, reading.states.data());
    return reading;
}

} // namespace VGM
