// What each voice of a VGM image's chips plays at a position: its key state, pitch and level,
// read from the register state the commands leave (the walk of SeekWalk.h), so it holds alike for
// the real device, where nothing comes back from the hardware, and for the emulated one. Plain C++.
//
// Pitch follows each chip's own rule, at the clocks the device plays them with: the SN76489's tone
// period against its clock (periodic noise too), the AY-3-8910's tone period (or the envelope's
// period when a repeating envelope alone sounds) against the SN76489's clock, for the device times
// both PSGs from it; YM2612 and YM2413 F-number and block, times the fundamental the operators'
// frequency multiples share (the instrument's, on the YM2413), and the YM2612's channel 3 special
// mode, where the operators that reach the output sound their own frequencies as voices of their
// own. Level is the fraction of full amplitude the chip's attenuation leaves (FM: the loudest
// carrier's total level); the DAC's level is 1 while it plays.
//
// Positions are ticks (44100 per second) played since the track's start, in any pass of its loop;
// the state at a position is the one every command up to and including that tick leaves.
#ifndef VGM_VOICESTATE_H
#define VGM_VOICESTATE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VGM {

// A voice: its chip ("SN76489", "AY-3-8910", "YM2612", "YM2413", or "DAC" for the PCM the device
// plays through the DAC) and its name there ("Square 1", "Noise", "A", "FM 3", "FM 3 op 1",
// "Bass drum", "PCM").
struct Voice {
    const char* chip;
    const char* name;
};

// What a voice's numbers alone do not tell.
enum VoiceMark : uint8_t {
    Silent = 1, // its level is zero
    Muted = 2, // the chip sends it nowhere: Game Gear stereo or YM2612 panning off, FM 6 while the
               // DAC replaces it, YM2413 channels 7 to 9 while their drums play
    Inaudible = 4, // its pitch only gives ultrasound, which the device renders silent or as a
                   // constant level, or its tone register of 0 gives none
    Noise = 8, // noise: SN76489 white noise, AY-3-8910 noise, YM2413 snare, top cymbal, hi-hat
    Envelope = 16, // AY-3-8910: its level follows the envelope
};

// Single precision keeps a long track's timeline small; it holds a pitch to a hundredth of a cent.
struct VoiceState {
    bool key = false; // keyed on (FM), or sounding by its registers (PSG, DAC)
    uint8_t marks = Silent;
    float hz = 0; // 0: no pitch
    float level = 0; // 0 to 1

    bool operator==(const VoiceState& o) const
    {
        return key == o.key && hz == o.hz && level == o.level && marks == o.marks;
    }
    bool operator!=(const VoiceState& o) const { return !(*this == o); }
};

// The equal-tempered note nearest a frequency (A4 = 440 Hz) and how far the frequency lies from
// it in cents (-50 to 50): "A4", "C#5", "B-1". False, with an empty name, for no pitch (hz <= 0).
struct Note {
    char name[16] = {};
    int cents = 0;
    int key = 0; // its MIDI note number (A4 = 69, C4 = 60)
};
bool noteOf(double hz, Note& note);

// The timeline of a whole track, prepared once: the state of every voice at any position is then
// a lookup (a binary search per voice, no allocation), cheap enough for a display that asks 30
// times a second. Preparing walks the track once and its loop up to three more times
// (milliseconds; tens of them for long busy tracks), so a window may prepare it away from its
// event loop. Immutable once built: any number of threads may read it at once.
class VoiceTimeline {
public:
    // Reads `size` bytes of an image (kept for nothing after the constructor returns). On error
    // (not a VGM image, or a walk that broke its bound) error() says why and there are no voices.
    VoiceTimeline(const uint8_t* image, size_t size);

    const std::string& error() const { return error_; }
    const std::vector<Voice>& voices() const { return voices_; }

    // Every voice's state at a position, in the order of voices(); `out` is resized to fit.
    void stateAt(uint64_t position, std::vector<VoiceState>& out) const;

    // A change of a voice's state, taking effect at its tick.
    struct Event {
        uint64_t tick;
        int voice;
        VoiceState state;
    };
    // Every change from the track's start to the end of its first pass (to the last change of a
    // track that does not loop), in tick order, voices in order within a tick.
    std::vector<Event> events() const;

    // Where the first pass ends: the track's length as its commands play.
    uint64_t firstPassEnd() const { return firstEnd_; }
    bool loops() const { return timed_; }

private:
    friend class TimelineRecorder;
    struct Change {
        uint64_t tick;
        VoiceState state;
    };

    std::string error_;
    std::vector<Voice> voices_;
    std::vector<VoiceState> initial_; // before the first command
    std::vector<std::vector<Change>> changes_; // per voice, in tick order
    uint64_t firstEnd_ = 0;
    // A looping track: from timedAt_ on the state repeats with period pass_; the timeline holds the
    // passes up to timedAt_ + pass_, or one more when a pass is shorter than the DAC's hold.
    bool timed_ = false;
    uint64_t timedAt_ = 0;
    uint64_t pass_ = 0;
    bool thirdPass_ = false;
};

// The voices of an image's chips as a timeline of it lists them, from its header (and, for an old
// header that gives one FM clock, its first FM command): cheap, no walk. None for what is no VGM
// image.
std::vector<Voice> voicesOf(const uint8_t* image, size_t size);

// Every voice's state at a position, read by walking the commands there: what the timeline's
// lookup gives, at the cost of a walk (use the timeline for a display).
struct VoiceReading {
    std::vector<Voice> voices;
    std::vector<VoiceState> states;
    std::string error;
};
VoiceReading voicesAt(const uint8_t* image, size_t size, uint64_t position);

} // namespace VGM

#endif
