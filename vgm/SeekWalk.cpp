#include "SeekWalk.h"

#include "VgmFields.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

namespace VGM {

namespace {

    const int ShortHeaderSize = 0x40; // the header of the oldest files; data starts here by default
    const uint32_t FirstDataOffsetVersion = 0x150;

    const uint32_t PcmStopOffset = 0xFFFFFFFF;

    // A correct walk reads each command byte at most four times (the first pass, one more pass to
    // time the loop when its point lies inside a command, and two to reach a folded goal); this
    // bound leaves room and is still reached at once when a slip makes the walk go round.
    const uint64_t StepsPerByte = 6;
    const uint64_t ExtraSteps = 64;

    void append(std::vector<uint8_t>& out, std::initializer_list<int> bytes)
    {
        for (int b : bytes)
            out.push_back(uint8_t(b & 0xFF));
    }

    void appendLe32(std::vector<uint8_t>& out, uint32_t v)
    {
        append(out, { int(v), int(v >> 8), int(v >> 16), int(v >> 24) });
    }

    void appendBytes(std::vector<uint8_t>& out, const unsigned char* p, int64_t n)
    {
        out.insert(out.end(), p, p + n);
    }

    void appendWait(std::vector<uint8_t>& out, uint64_t ticks)
    {
        while (ticks > 0) {
            const uint32_t n = uint32_t(std::min<uint64_t>(ticks, 0xFFFF));
            if (n <= 16)
                append(out, { 0x70 + int(n) - 1 });
            else
                append(out, { 0x61, int(n), int(n >> 8) });
            ticks -= n;
        }
    }

    bool isDacWrite(const unsigned char* p)
    {
        return (p[0] == 0x52 && p[1] == 0x2A) || (p[0] & 0xF0) == 0x80;
    }

    // Copies commands [from, to) of the file, putting back the length of a PCM channel before the
    // first restart of that channel that does not set a length of its own.
    void copyCommands(std::vector<uint8_t>& out, const unsigned char* file, int64_t from, int64_t to,
        std::array<int, PcmChannels>& pendingLength)
    {
        int64_t at = from;
        while (at < to) {
            const int64_t n = commandLength(file + at, to - at);
            if (n == 0)
                break;
            const int cmd = file[at];
            const int c = cmd & 0x0F;
            if (c < PcmChannels && (cmd & 0xF0) == 0xD0)
                pendingLength[size_t(c)] = -1;
            if (c < PcmChannels && (cmd & 0xF0) == 0xE0 && pendingLength[size_t(c)] >= 0) {
                const int length = pendingLength[size_t(c)];
                append(out, { 0xD0 + c, length, length >> 8 });
                pendingLength[size_t(c)] = -1;
            }
            appendBytes(out, file + at, n);
            at += n;
        }
    }

} // namespace

bool trackLayout(const uint8_t* file, int64_t size, TrackLayout& layout)
{
    if (size <= ShortHeaderSize || !std::equal(file, file + 4, "Vgm "))
        return false;
    // Where the engine starts and where the stream player stops.
    layout.dataStart = ShortHeaderSize;
    if (le32(file + VersionField) >= FirstDataOffsetVersion && le32(file + DataOffsetField))
        layout.dataStart
            = std::min<int64_t>(int64_t(DataOffsetField) + int64_t(le32(file + DataOffsetField)), size);
    layout.dataEnd = size;
    const uint64_t gd3 = uint64_t(le32(file + Gd3Field)) + Gd3Field;
    if (le32(file + Gd3Field) && gd3 > uint64_t(layout.dataStart) && gd3 <= uint64_t(size))
        layout.dataEnd = int64_t(gd3);
    layout.loopAt = -1;
    const uint64_t loopField = uint64_t(le32(file + LoopOffsetField)) + LoopOffsetField;
    if (le32(file + LoopOffsetField) && le32(file + LoopSamplesField)
        && loopField >= uint64_t(layout.dataStart) && loopField < uint64_t(layout.dataEnd))
        layout.loopAt = int64_t(loopField);
    return true;
}

// Offsets and lengths are 64-bit: a block length near 4 GiB must not wrap to a short command on a
// 32-bit system and let the bank reach past the file.
int64_t commandLength(const unsigned char* p, int64_t left)
{
    const int cmd = p[0];
    int64_t n;
    switch (cmd) {
    case 0x62:
    case 0x63:
    case 0x66:
        return 1;
    case 0x4F:
    case 0x50:
    case 0x64:
        n = 2;
        break;
    case 0x51:
    case 0x52:
    case 0x53:
    case 0x61:
    case 0xA0:
        n = 3;
        break;
    case 0x67:
        if (left < 7)
            return 0;
        n = 7 + int64_t(le32(p + 3));
        break;
    case 0x96:
        n = 5;
        break;
    case 0x97:
        if (left < 6)
            return 0;
        n = 6 + int64_t(le32(p + 2));
        break;
    default:
        switch (cmd & 0xF0) {
        case 0x70:
        case 0x80:
            return 1;
        case 0x50:
            n = 3;
            break;
        case 0xD0:
            n = 3;
            break;
        case 0xE0:
            n = 5;
            break;
        case 0xF0:
            n = 2;
            break;
        case 0x30:
        case 0x40:
            n = 2;
            break;
        case 0xA0:
        case 0xB0:
            n = 3;
            break;
        case 0xC0:
            n = 4;
            break;
        default:
            return 1;
        }
    }
    return n <= left ? n : 0;
}

uint64_t duration(const unsigned char* p)
{
    const int cmd = p[0];
    switch (cmd) {
    case 0x61:
        return le16(p + 1);
    case 0x62:
        return 735;
    case 0x63:
        return 882;
    case 0x64:
        return p[1];
    case 0x96: {
        const uint32_t count = le32(p + 1);
        return count <= 0x7FFFFFFF ? count : 0;
    }
    case 0x97:
        return uint64_t(le32(p + 2)) * 2;
    default:
        break;
    }
    if ((cmd & 0xF0) == 0x70)
        return uint64_t(cmd & 0x0F) + 1;
    if ((cmd & 0xF0) == 0x80)
        return uint64_t(cmd & 0x0F);
    return 0;
}

RegisterState::RegisterState(const unsigned char* file)
    : file_(file)
{
    psg_.fill(-1);
    ay_.fill(-1);
    for (auto& port : opn_)
        port.fill(-1);
    opnKey_.fill(-1);
    opll_.fill(-1);
}

void RegisterState::apply(const unsigned char* p)
{
    const int cmd = p[0];
    switch (cmd) {
    case 0x4F:
        ggStereo_ = p[1];
        return;
    case 0x50:
        psgWrite(p[1]);
        return;
    case 0x51:
        opll_[p[1] & 0x3F] = p[2]; // the chip decodes six address bits
        return;
    case 0x52:
        if (p[1] == 0x2A)
            dac_ = p[2];
        else if (p[1] == 0x28)
            opnKey_[p[2] & 7] = p[2];
        else
            opn_[0][p[1]] = p[2];
        return;
    case 0x53:
        opn_[1][p[1]] = p[2];
        return;
    case 0x67:
        pcmUsed_ = true;
        bankAt_ = p - file_;
        bankSize_ = le32(p + 3);
        for (PcmChannel& ch : pcm_)
            ch.playing = false;
        return;
    case 0xA0:
        if (p[1] < 16)
            ay_[p[1]] = p[2];
        return;
    case 0x80: // falls through to the nibble cases below
    default:
        break;
    }
    const int c = cmd & 0x0F;
    if (c < PcmChannels && (cmd & 0xF0) >= 0xD0)
        pcmUsed_ = true;
    switch (cmd & 0xF0) {
    case 0x80:
        dac_ = pcmRead();
        break;
    case 0xD0:
        if (c < PcmChannels) {
            pcm_[c].length = le16(p + 1);
            lengthSet_[c] = true;
        }
        break;
    case 0xE0:
        if (c < PcmChannels) {
            const uint32_t offset = le32(p + 1);
            PcmChannel& ch = pcm_[c];
            if (offset == PcmStopOffset || offset >= bankSize_) {
                ch.playing = false;
            } else {
                ch.playing = true;
                ch.start = ch.pos = offset;
            }
        }
        break;
    case 0xF0:
        if (c < PcmChannels)
            pcm_[c].shift = p[1];
        break;
    }
}

int RegisterState::pcmRead(uint64_t reads)
{
    const unsigned char* bank = bankAt_ >= 0 ? file_ + bankAt_ + 7 : nullptr;
    int sum = 0;
    for (PcmChannel& ch : pcm_) {
        if (!ch.playing)
            continue;
        // The channel stops after the read that reaches its length; a length it has already
        // passed (set while it played) is never reached, and the bank's end stops it at the read
        // after.
        const uint64_t lengthEnd = uint64_t(ch.start) + ch.length;
        const uint64_t end = ch.length && lengthEnd > ch.pos ? std::min<uint64_t>(lengthEnd, bankSize_)
                                                             : uint64_t(bankSize_);
        const uint64_t left = end > ch.pos ? end - ch.pos : 0;
        if (reads > left) {
            ch.playing = false;
            continue;
        }
        ch.pos += uint32_t(reads);
        const int s = bank[ch.pos - 1];
        if (ch.length && ch.pos == lengthEnd)
            ch.playing = false;
        sum += (s - 128) >> std::min(ch.shift, 31);
    }
    return std::clamp(sum + 128, 0, 255);
}

void RegisterState::appendBankBlock(std::vector<uint8_t>& out) const
{
    if (bankAt_ >= 0)
        appendBytes(out, file_ + bankAt_, int64_t(bankSize_) + 7);
}

void RegisterState::write(std::vector<uint8_t>& out, std::array<int, PcmChannels>& pendingLength) const
{
    // SN76489: tone and volume registers, then the register the track had latched.
    static const int toneRegs[] = { 0, 2, 4 };
    for (int ch = 0; ch < 3; ++ch) {
        const int tone = psg_[toneRegs[ch]];
        if (tone >= 0)
            append(out, { 0x50, 0x80 | ch << 5 | (tone & 0x0F), 0x50, (tone >> 4) & 0x3F });
    }
    for (int reg : { 1, 3, 5, 7, 6 }) {
        if (psg_[reg] >= 0)
            append(out, { 0x50, 0x80 | reg << 4 | psg_[reg] });
    }
    if (psgLatch_ >= 0) {
        const int v = std::max(psg_[psgLatch_], 0);
        append(out, { 0x50, 0x80 | psgLatch_ << 4 | (v & 0x0F) });
    }
    if (ggStereo_ >= 0)
        append(out, { 0x4F, ggStereo_ });

    // AY-3-8910: the envelope shape last, since writing it restarts the envelope.
    for (int reg = 0; reg < 16; ++reg)
        if (reg != 13 && ay_[reg] >= 0)
            append(out, { 0xA0, reg, ay_[reg] });
    if (ay_[13] >= 0)
        append(out, { 0xA0, 13, ay_[13] });

    // YM2612: every register but the frequencies in order, then each frequency's high byte
    // before its low byte (the low byte's write takes both), the DAC level, key-on states.
    for (int port = 0; port < 2; ++port) {
        for (int reg = 0; reg < 256; ++reg) {
            if ((reg >= 0xA0 && reg <= 0xAF) || opn_[port][reg] < 0)
                continue;
            append(out, { 0x52 + port, reg, opn_[port][reg] });
        }
        for (int base : { 0xA4, 0xA0, 0xAC, 0xA8 })
            for (int reg = base; reg < base + 3; ++reg)
                if (opn_[port][reg] >= 0)
                    append(out, { 0x52 + port, reg, opn_[port][reg] });
    }
    if (dac_ >= 0) {
        // The level without a step: the first value after the DAC is switched on only sets it.
        // The track's own level has long passed the output's high-pass; a step would sound as a
        // click.
        append(out, { 0x52, 0x2B, 0x00, 0x52, 0x2B, 0x80, 0x52, 0x2A, dac_ });
        if (opn_[0][0x2B] >= 0 && !(opn_[0][0x2B] & 0x80))
            append(out, { 0x52, 0x2B, opn_[0][0x2B] });
    }
    for (int key : opnKey_)
        if (key >= 0)
            append(out, { 0x52, 0x28, key });

    // YM2413: instruments, volumes and frequencies with the keys up, then the keys.
    for (int reg = 0; reg < 0x40; ++reg) {
        int v = opll_[reg];
        if (v < 0)
            continue;
        if (reg >= 0x20 && reg <= 0x28)
            v &= ~0x10;
        else if (reg == 0x0E)
            v &= ~0x1F;
        append(out, { 0x51, reg, v });
    }
    for (int reg : { 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x0E })
        if (opll_[reg] >= 0 && (opll_[reg] & (reg == 0x0E ? 0x1F : 0x10)))
            append(out, { 0x51, reg, opll_[reg] });

    // PCM channels: shift, length, then the position (a start sets start = position, so a
    // playing channel's length becomes what it has left).
    pendingLength.fill(-1);
    for (int c = 0; c < PcmChannels && pcmUsed_; ++c) {
        const PcmChannel& ch = pcm_[c];
        if (ch.shift)
            append(out, { 0xF0 + c, ch.shift });
        if (!ch.playing) {
            if (lengthSet_[c])
                append(out, { 0xD0 + c, int(ch.length), int(ch.length >> 8) });
            append(out, { 0xE0 + c, 0xFF, 0xFF, 0xFF, 0xFF });
            continue;
        }
        uint32_t left = 0;
        if (ch.length && uint64_t(ch.start) + ch.length > ch.pos)
            left = ch.start + ch.length - ch.pos;
        append(out, { 0xD0 + c, int(left), int(left >> 8) });
        if (left != ch.length || !lengthSet_[c])
            pendingLength[size_t(c)] = int(ch.length);
        append(out, { 0xE0 + c });
        appendLe32(out, ch.pos);
    }
}

void RegisterState::psgWrite(int data)
{
    if (data & 0x80)
        psgLatch_ = (data >> 4) & 7;
    if (psgLatch_ < 0)
        return; // nothing latched yet: the chip's reset state names channel 0's tone
    const int reg = psgLatch_;
    if (reg & 1) {
        psg_[reg] = data & 0x0F;
    } else if (reg < 6) {
        const int tone = std::max(psg_[reg], 0);
        psg_[reg] = (data & 0x80) ? (tone & 0x3F0) | (data & 0x0F) : (tone & 0x0F) | (data & 0x3F) << 4;
    } else {
        psg_[reg] = data & 0x07;
    }
}

RegisterWalk::RegisterWalk(const unsigned char* file, const TrackLayout& layout, uint64_t stepLimit)
    : file_(file)
    , layout_(layout)
    , stepLimit_(stepLimit
              ? stepLimit
              : StepsPerByte * uint64_t(std::max<int64_t>(layout.dataEnd - layout.dataStart, 0)) + ExtraSteps)
    , state_(file)
    , at_(layout.dataStart)
{
}

bool RegisterWalk::run(uint64_t goal, Observer* observer)
{
    const unsigned char* const file = file_;
    const int64_t dataEnd = layout_.dataEnd;
    const int64_t loopAt = layout_.loopAt;
    goal_ = goal;
    while (split_ < 0) {
        if (++steps_ > stepLimit_) {
            error_ = "the register walk took more than " + std::to_string(stepLimit_) + " steps over "
                + std::to_string(dataEnd - layout_.dataStart)
                + " bytes of commands: its arithmetic has slipped";
            std::fprintf(stderr, "marlinet: %s\n", error_.c_str());
            return false;
        }
        if (at_ == loopAt && !passTimed_) {
            loopTime_ = t_;
            loopReached_ = true;
        }
        const bool endCommand = at_ < dataEnd && file[at_] == 0x66;
        const int64_t n = at_ < dataEnd && !endCommand ? commandLength(file + at_, dataEnd - at_) : 0;
        if (n == 0) {
            if (passEnd_ < 0)
                passEnd_ = at_;
            // Only the end command goes back to the loop; data that runs out ends the track.
            if (!endCommand || loopAt < 0 || t_ == loopTime_) {
                // No loop, or a loop that takes no time: the track ends here.
                ended_ = true;
                split_ = at_;
                break;
            }
            if (loopReached_ && !passTimed_) {
                passTimed_ = true;
                // Walk at most one more whole pass: the state repeats from pass to pass.
                pass_ = t_ - loopTime_;
                timedAt_ = t_;
                if (goal != Unbounded && goal > t_ + pass_)
                    goal = t_ + pass_ + (goal - t_) % pass_;
                goal_ = goal;
            }
            loopTime_ = t_;
            at_ = loopAt;
            if (observer && !observer->looped(t_)) {
                split_ = at_;
                break;
            }
            continue;
        }
        if (t_ >= goal) {
            split_ = at_;
            break;
        }
        const unsigned char* p = file + at_;
        if (observer)
            observer->command(p, t_);
        const uint64_t d = duration(p);
        const int cmd = p[0];
        if (cmd == 0x96 || cmd == 0x97) {
            // A burst plays one DAC sample per tick (channels) or every two ticks (inline).
            const uint32_t count = cmd == 0x96 ? uint32_t(d) : le32(p + 2);
            const uint64_t step = cmd == 0x96 ? 1 : 2;
            // The samples that play before the goal; only the last one's value stays.
            const uint64_t before = (goal - t_) / step + ((goal - t_) % step != 0);
            const uint32_t done = uint32_t(std::min<uint64_t>(count, before));
            if (done > 0) {
                state_.setDac(cmd == 0x96 ? state_.pcmRead(done) : p[6 + done - 1]);
                dacAt_ = int64_t(t_ + (done - 1) * step);
                t_ += done * step;
            }
            if (done < count) {
                spanning_ = { p, done, t_ - goal };
                t_ = goal;
            }
            at_ += n;
            if (t_ >= goal)
                split_ = at_;
            continue;
        }
        state_.apply(p);
        if (isDacWrite(p))
            dacAt_ = int64_t(t_);
        at_ += n;
        if (t_ + d > goal) {
            spanning_ = { nullptr, 0, t_ + d - goal };
            t_ = goal;
            split_ = at_;
        } else {
            t_ += d;
        }
    }
    return true;
}

SeekImageBytes seekImageBytes(const uint8_t* vgm, size_t size, uint32_t target)
{
    SeekImageBytes result;
    TrackLayout layout;
    if (!trackLayout(vgm, int64_t(size), layout)) {
        result.error = WrongFileType;
        return result;
    }
    const unsigned char* file = vgm;
    RegisterWalk walk(file, layout);
    if (!walk.run(target)) {
        result.error = walk.error();
        return result;
    }

    // The partial command at the target, rewritten: the rest of a wait, or of a burst.
    std::vector<uint8_t> head;
    const RegisterWalk::Spanning& spanning = walk.spanning();
    appendWait(head, spanning.rest);
    if (const unsigned char* p = spanning.burst) {
        const uint32_t count = p[0] == 0x96 ? uint32_t(duration(p)) : le32(p + 2);
        const uint32_t done = spanning.burstDone;
        if (p[0] == 0x96) {
            append(head, { 0x96 });
            appendLe32(head, count - done);
        } else {
            append(head, { 0x97, p[1] });
            appendLe32(head, count - done);
            appendBytes(head, p + 6 + done, int64_t(count - done));
        }
    }
    const int64_t split = walk.split();
    int64_t passEnd = walk.passEnd();
    if (passEnd < 0) {
        // The target came before the end of the first pass: find that end.
        int64_t scan = split;
        while (scan < layout.dataEnd && file[scan] != 0x66) {
            const int64_t n = commandLength(file + scan, layout.dataEnd - scan);
            if (n == 0)
                break;
            scan += n;
        }
        passEnd = scan;
    }

    // The image: the header, the bank's block, the state, the commands from the target.
    const int64_t headerSize = std::max<int64_t>(ShortHeaderSize, layout.dataStart);
    std::vector<uint8_t>& out = result.image;
    appendBytes(out, file, headerSize);
    walk.state().appendBankBlock(out);
    std::array<int, PcmChannels> pendingLength {};
    walk.state().write(out, pendingLength);
    result.stateBytes = uint32_t(int64_t(out.size()) - headerSize);
    out.insert(out.end(), head.begin(), head.end());
    int64_t loopImageAt = -1;
    if (!walk.ended()) {
        copyCommands(out, file, split, passEnd, pendingLength);
        if (layout.loopAt >= 0 && passEnd > layout.loopAt) {
            loopImageAt = int64_t(out.size());
            copyCommands(out, file, layout.loopAt, passEnd, pendingLength);
        }
    }
    out.push_back(0x66);

    putLe32(out.data() + EofField, uint32_t(out.size() - EofField));
    putLe32(out.data() + Gd3Field, 0);
    putLe32(out.data() + LoopOffsetField, loopImageAt < 0 ? 0 : uint32_t(loopImageAt - LoopOffsetField));
    if (loopImageAt < 0)
        putLe32(out.data() + LoopSamplesField, 0);
    putLe32(out.data() + DataOffsetField, uint32_t(headerSize - DataOffsetField));
    return result;
}

} // namespace VGM
