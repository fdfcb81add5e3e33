// The register-state walk: a VGM image's commands read in the order the engine plays them (the
// loop included), with the chips' register state they leave behind. It serves the seek image
// (below; SeekImage.h wraps it for Qt byte arrays) and the voices reader (VoiceState.h). Plain C++.
//
// Names: a tick is one 44100th of a second, the position unit of the whole program; "at" is a byte
// offset into the image; a pass is one run through the loop section.
//
// Bounded: whatever the bytes claim, nothing is read outside them, and a walk takes at most a few
// steps per command byte (it walks the loop at most three more times, however far the goal lies);
// a walk that would take more stops with an error instead of running on.
#ifndef VGM_SEEKWALK_H
#define VGM_SEEKWALK_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace VGM {

constexpr int PcmChannels = 4;

// Where an image's commands lie: from dataStart to dataEnd (the GD3 tag, if any, or the end of
// the file), with the loop point at loopAt (-1: no loop).
struct TrackLayout {
    int64_t dataStart = 0;
    int64_t dataEnd = 0;
    int64_t loopAt = -1;
};

// The layout of `size` bytes of a VGM image; false for what the engine refuses (64 bytes or less,
// or no "Vgm " magic), which it calls WrongFileType.
bool trackLayout(const uint8_t* file, int64_t size, TrackLayout& layout);
inline constexpr char WrongFileType[] = "Wrong file type for this emulator";

// A command as the engine reads it: its total length, or 0 when its operands run past `left`.
int64_t commandLength(const unsigned char* p, int64_t left);

// Ticks a command waits (bursts included).
uint64_t duration(const unsigned char* p);

struct PcmChannel {
    bool playing = false;
    uint32_t pos = 0, start = 0;
    uint32_t length = 0; // 16-bit; 0: until the end of the bank
    int shift = 0;
};

// The chips' state as the commands leave it: the last value written to each register (-1: never
// written since the track started), the SN76489's latch, the DAC level and the PCM channels.
class RegisterState {
public:
    explicit RegisterState(const unsigned char* file);

    // Applies command p at its start.
    void apply(const unsigned char* p);

    // The last of `reads` (at least one) samples of the four PCM channels, as the DAC receives
    // it. In a burst only the last reaches the DAC, so each channel moves ahead at once: a
    // burst over a long sample costs no more than a short one.
    int pcmRead(uint64_t reads = 1);
    void setDac(int value) { dac_ = value; }

    // Appends the bank's data block, whole, or nothing.
    void appendBankBlock(std::vector<uint8_t>& out) const;

    // Appends writes that set the chips to this state, without waits. pendingLength gets, per
    // channel, the length a later restart of the channel must have again (-1: none needed).
    void write(std::vector<uint8_t>& out, std::array<int, PcmChannels>& pendingLength) const;

    // Registers as written: SN76489 register r = (latch byte >> 4) & 7 (tone values 10-bit).
    int psg(int reg) const { return psg_[size_t(reg)]; }
    int ggStereo() const { return ggStereo_; }
    int ay(int reg) const { return ay_[size_t(reg)]; }
    int opn(int port, int reg) const { return opn_[size_t(port)][size_t(reg)]; }
    // The last 0x28 (key on/off) write for channel code c (0..2, 4..6: the write's low three bits).
    int opnKey(int code) const { return opnKey_[size_t(code)]; }
    int opll(int reg) const { return opll_[size_t(reg)]; }
    int dac() const { return dac_; }

private:
    void psgWrite(int data);

    static constexpr int PsgRegisters = 8; // tone, volume for channels 0..2; noise, volume of channel 3

    const unsigned char* file_;
    std::array<int, PsgRegisters> psg_;
    int psgLatch_ = -1;
    int ggStereo_ = -1;
    std::array<int, 16> ay_;
    std::array<std::array<int, 256>, 2> opn_;
    std::array<int, 8> opnKey_;
    std::array<int, 0x40> opll_;
    int dac_ = -1;
    int64_t bankAt_ = -1;
    uint32_t bankSize_ = 0;
    std::array<PcmChannel, PcmChannels> pcm_ {};
    std::array<bool, PcmChannels> lengthSet_ {};
    bool pcmUsed_ = false; // a data block or a channel command came before the target
};

// The walk through an image's commands, from the first command on.
class RegisterWalk {
public:
    class Observer {
    public:
        virtual ~Observer() = default;
        // Command p is about to take effect at tick t (every command before it has).
        virtual void command(const unsigned char* p, uint64_t t) = 0;
        // The end command sends the walk back to the loop point at tick t; false stops it there.
        virtual bool looped(uint64_t t) = 0;
    };

    // A goal that walks on until the observer stops the walk or the track ends; never folded.
    static constexpr uint64_t Unbounded = UINT64_MAX;

    // stepLimit 0: the bound a correct walk of these bytes never reaches.
    RegisterWalk(const unsigned char* file, const TrackLayout& layout, uint64_t stepLimit = 0);

    // Walks (once) until the goal tick: every command that starts before it takes effect, and a
    // burst spanning it plays the samples before it. A goal past one more pass of the loop is
    // folded onto a pass where the state is the same. False, with error(), when the walk takes
    // more steps than its bound.
    bool run(uint64_t goal, Observer* observer = nullptr);
    // The goal as folded.
    uint64_t goal() const { return goal_; }

    const RegisterState& state() const { return state_; }
    // Where the walk stopped: the goal, or the track's end when it came first.
    uint64_t time() const { return t_; }
    // The commands from the goal on begin here.
    int64_t split() const { return split_; }
    // A track without loop (or with one that takes no time) ran out before the goal.
    bool ended() const { return ended_; }
    // The end command (or data end) of the loop's pass, once the walk has reached it; else -1.
    int64_t passEnd() const { return passEnd_; }
    // Once the walk has timed a pass of the loop: its length, and when the timed pass ended. The
    // state repeats with that period from then on.
    bool passTimed() const { return passTimed_; }
    uint64_t passLength() const { return pass_; }
    uint64_t timedAt() const { return timedAt_; }
    // The tick of the last DAC write so far (-1: none): 0x52 0x2A, 0x8n and bursts.
    int64_t dacWrittenAt() const { return dacAt_; }

    // The command that spans the goal, when one does: a wait whose `rest` ticks lie after the goal,
    // or a burst of which `burstDone` samples played before it, `rest` ticks before the goal's
    // next sample.
    struct Spanning {
        const unsigned char* burst = nullptr;
        uint32_t burstDone = 0;
        uint64_t rest = 0;
    };
    const Spanning& spanning() const { return spanning_; }

    const std::string& error() const { return error_; }
    // The steps taken: one a command, one a jump back to the loop point.
    uint64_t steps() const { return steps_; }

private:
    const unsigned char* file_;
    TrackLayout layout_;
    uint64_t stepLimit_;
    uint64_t steps_ = 0;
    uint64_t goal_ = 0;
    RegisterState state_;
    uint64_t t_ = 0;
    int64_t at_;
    int64_t split_ = -1;
    int64_t passEnd_ = -1;
    uint64_t loopTime_ = 0; // when the walk last entered the loop point
    bool passTimed_ = false;
    // Whether the walk has stood at the loop point. A loop point inside a command is first
    // reached by the jump back, so only the pass after that jump tells how long a pass lasts.
    bool loopReached_ = false;
    bool ended_ = false;
    uint64_t pass_ = 0;
    uint64_t timedAt_ = 0;
    int64_t dacAt_ = -1;
    Spanning spanning_;
    std::string error_;
};

// The seek image of Qt's VGM::seekImage (SeekImage.h), over plain bytes.
struct SeekImageBytes {
    std::vector<uint8_t> image; // empty on error
    std::string error; // why there is no image
    uint32_t stateBytes = 0; // of the image: the state set-up, data block included
};

SeekImageBytes seekImageBytes(const uint8_t* vgm, size_t size, uint32_t target);

} // namespace VGM

#endif
