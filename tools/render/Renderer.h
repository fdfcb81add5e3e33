// SPDX-License-Identifier: GPL-3.0-or-later
// marlinet-render: renders a VGM (or raw PCM) file to a 16-bit stereo 44100 Hz WAV file, or
// prints its track information as JSON.
//
//   marlinet-render IN OUT.wav [--seconds S] [--loops N] [--fade-ms M] [--mute MASK]
//                              [--bass B] [--treble T]
//   marlinet-render --info IN
//   marlinet-render --notes IN              (what each voice plays, as JSON lines)
//   marlinet-render IN --convert OUT.vgm    (the image in the device's dialect, for other players)
//   marlinet-render --help | --version
//
// Published-format files (.vgz too) are converted into the device's dialect first, as the player
// does; what had to be left out goes to the error stream and into the "dropped" key of --info.
// Exit status: 0 success, 1 a file that cannot be read or played, 2 usage.
#ifndef RENDERER_H
#define RENDERER_H

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace render {

constexpr int SampleRate = 44100;
// The most frames a WAV file holds: its RIFF size (the data and 36 bytes of header) is 32 bits.
constexpr uint64_t MaxWavFrames = (0xFFFFFFFFull - 36) / 4;

struct Options {
    std::string input;
    std::string output;
    bool info = false;
    bool help = false;       // --help or -h: the help text, nothing else
    bool version = false;    // --version
    bool notes = false;      // --notes: the timeline of each voice's key, note and level
    std::string convertTo;   // --convert: write the converted image here instead of a WAV file
    double seconds = -1;     // < 0: from the track's length
    int loops = 2;
    int fadeMs = 3000;
    bool fadeGiven = false;
    int muteMask = 0;
    int bass = 0;
    int treble = 0;
    bool progress = false;   // progress line on the error stream
};

// Parses the command line (options may stand before or after the file names). On a usage error
// returns false and sets `error`.
bool parseArguments(const std::vector<std::string>& args, Options& options, std::string& error);

// The number of stereo frames a render without --seconds produces, and how many of the last of
// them fade out: the track's length without a loop; intro + loops x loop, then the fade, with
// one. totalSamples/loopSamples are the header's counts (44100 per second).
struct Plan {
    uint64_t frames = 0;
    uint64_t fadeFrames = 0;
};
Plan planRender(const Options& options, uint32_t totalSamples, uint32_t loopSamples, bool hasLoop);

// Runs the whole program; `out` receives the JSON of --info and --notes, `err` every message.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// What a render to WAV says as it goes, one line each without the program's name: "IN: what the
// conversion left out", "OUT: No space left on device".
using Report = std::function<void(const std::string& line)>;
// Called after each block with the frames written and the frames in all; false stops the render.
using Progress = std::function<bool(uint64_t done, uint64_t total)>;

enum class RenderResult { Written, Failed, Cancelled };

// Renders options.input into the WAV file options.output exactly as the program does (the same
// bytes): read, converted, rendered with options' loops, fade, mute mask and equalizer. A render
// that fails or is stopped leaves the target as it was. Runs on any thread; shares nothing.
RenderResult renderWav(const Options& options, const Report& report, const Progress& progress = nullptr);

// A 44-byte WAV header for 16-bit stereo 44100 Hz PCM with the given number of frames.
std::vector<uint8_t> wavHeader(uint64_t frames);

} // namespace render

#endif
