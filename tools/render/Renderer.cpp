// SPDX-License-Identifier: GPL-3.0-or-later
#include "Renderer.h"

#include "OutputFile.h"

#include "Data_Reader.h"
#include "Equalizer.h"
#include "Music_Emu.h"
#include "VgmConverter.h"
#include "VgmFields.h"
#include "VgmImage.h"
#include "VoiceState.h"
#include "krell.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iterator>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>

namespace render {

namespace {

using VGM::le32At;

// Goes to the error stream after a usage error and opens the output of --help. It has no final
// newline because run() adds one; together with the newline that starts the help text, that makes
// the blank line between the two.
const char usage[] =
    "usage: marlinet-render IN OUT.wav [--seconds S] [--loops N] [--fade-ms M] [--mute MASK] [--bass B] "
    "[--treble T]\n"
    "       marlinet-render --info IN\n"
    "       marlinet-render --notes IN\n"
    "       marlinet-render IN --convert OUT.vgm";

const char help[] =
    "\n"
    "Renders a VGM file (.vgm, .vgz) or a raw 8-bit PCM file (.pcm, 44100 bytes a second) with the\n"
    "player's emulation of the Korvel into a 16-bit stereo WAV file at 44100 Hz. Options may stand\n"
    "before or after the file names.\n"
    "\n"
    "  --seconds S    render exactly S seconds (more than 0, up to 86400); without it a track\n"
    "                 renders its length, a looping one its intro, N loops and the fade\n"
    "  --loops N      passes of the loop of a looping track (0 to 1000, default 2)\n"
    "  --fade-ms M    the closing fade in milliseconds (0 to 600000, default 3000); given with\n"
    "                 --seconds, the last M ms of those seconds fade out\n"
    "  --mute MASK    silence the voices whose bits are set (0 to 0xFF, decimal, 0x hex or 0 octal)\n"
    "  --bass B       the equalizer's bass, -100 to 100 as in the player's settings (default 0)\n"
    "  --treble T     the equalizer's treble, -100 to 100 (default 0)\n"
    "  --info         print the track information as one JSON object instead of rendering\n"
    "  --notes        print what each voice plays (key, note, cents, Hz, level) as JSON lines\n"
    "  --convert OUT  write the file converted into the Korvel's dialect of VGM instead\n"
    "  --version      print the version\n"
    "  -h, --help     print this help\n"
    "\n"
    "Mute mask bits. A track without an FM chip:\n"
    "  0x01 square 1 and AY-3-8910 channel A    0x02 square 2 and AY-3-8910 channel B\n"
    "  0x04 square 3 and AY-3-8910 channel C    0x08 noise      0x40 PCM (the DAC)\n"
    "A track with a YM2612:\n"
    "  0x01 to 0x20 FM channels 1 to 6    0x40 PCM (the DAC)    0x80 SN76489 and AY-3-8910\n"
    "A track with a YM2413:\n"
    "  0x01 to 0x10 FM channels 1 to 5    0x20 FM channels 6 to 9\n"
    "  0x40 the rhythm and the PCM (the DAC)    0x80 SN76489 and AY-3-8910\n"
    "\n"
    "Exit status: 0 success, 1 a file that cannot be read or played, 2 a usage error.";

#ifndef MARLINET_VERSION
// Used when the build does not define the version; --version then prints "marlinet-render
// unknown".
#define MARLINET_VERSION "unknown"
#endif

// Frames rendered for a track whose length the file does not give.
const uint64_t unknownLengthFrames = 180ull * SampleRate;

// Base 0 lets the prefix choose the notation: "64", "0x40" and "0100" all give 64. The limits are
// compared while the number is still a long, so the cast to int loses nothing as long as the
// caller's limits fit an int. On failure value keeps what it held, which leaves the default in
// Options.
bool parseInt(const std::string& text, long min, long max, int& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an earlier failure
    // elsewhere would make a good number look bad.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 0);
    // *end refuses trailing text such as "5x", and also text with no number at all, where end
    // stays at the start.
    if (errno || *end || v < min || v > max)
        return false;
    value = static_cast<int>(v);
    return true;
}

bool parseSeconds(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // At least one frame: nothing to render is no WAV file. At most a day: more is surely a typing
    // error and would not fit a WAV file.
    if (*end || !(v >= 0) || v > 86400 || std::llround(v * SampleRate) < 1)
        return false;
    value = v;
    return true;
}

// Only s is folded to lower case, so suffix must be given in lower case already.
bool endsWithNoCase(const std::string& s, const std::string& suffix)
{
    if (s.size() < suffix.size())
        return false;
    // Compares backwards from both ends. This form of std::equal reads as many characters from s
    // as suffix has, so the length check above has to come first.
    return std::equal(suffix.rbegin(), suffix.rend(), s.rbegin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// The extension of a file name, in lower case; empty when it has none.
std::string extensionOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "a.b/song" has no extension, and neither
    // has "song.". A name such as ".wav" counts as the extension "wav".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size())
        return "";
    std::string e = path.substr(dot + 1);
    for (char& c : e)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

// Output names that promise a sound file of another format than the WAV written.
bool namesAnotherFormat(const std::string& path)
{
    // Written in lower case and without the dot, as extensionOf() returns them. An extension that
    // is not listed, or none at all, is let through and still receives WAV data.
    static const char* const others[] = { "mp3", "mp2", "ogg", "oga", "opus", "flac", "aac", "m4a", "mp4",
        "wma", "aif", "aiff", "aifc", "au", "snd", "ac3", "wv", "ape", "mka", "webm", "caf", "amr" };
    const std::string e = extensionOf(path);
    return std::any_of(std::begin(others), std::end(others), [&](const char* o) { return e == o; });
}

bool readWhole(const std::string& path, std::vector<uint8_t>& out, std::string& error)
{
    return readInputFile(path, out, error);
}

// The image the devices play: a VGM file as it is, a raw PCM file converted as the player does.
std::vector<uint8_t> imageOf(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The name decides, not the content. prepareImage() makes the same test to leave raw PCM out
    // of the VGM conversion, so the two tests must change together.
    if (!endsWithNoCase(path, ".pcm"))
        return bytes;
    return VGM::pcmImage(bytes.data(), bytes.size());
}

// Lets EmuPtr release the emulator through the library's own krell_delete, so the early returns in
// openEngine() and renderImage() need no cleanup of their own.
struct EmuDeleter {
    void operator()(Music_Emu* emu) const { krell_delete(emu); }
};
using EmuPtr = std::unique_ptr<Music_Emu, EmuDeleter>;

// The engine set up as the emulated device does it: 44100 Hz, silence never skipped.
EmuPtr openEngine(const std::vector<uint8_t>& image, const Options& options, std::string& error)
{
    EmuPtr emu(krell_new_emu(krell_vgm_type, SampleRate));
    if (!emu) {
        error = "Out of memory";
        return nullptr;
    }
    emu->ignore_silence(true);
    Mem_File_Reader reader(image.data(), static_cast<long>(image.size()));
    // The library's calls return null for success and otherwise the message, which is passed on as
    // the error text.
    if (krell_err_t err = emu->load(reader)) {
        error = err;
        return nullptr;
    }
    if (krell_err_t err = emu->start_track(0)) {
        error = err;
        return nullptr;
    }
    // --info plays nothing, and the equalizer's new synthesis kernels are a fifth of its work.
    if (options.info)
        return emu;
    // Starts from the emulator's current equalizer and replaces two fields, so that whatever else
    // the structure holds stays as it was.
    krell_equalizer_t eq = emu->equalizer();
    const VGM::EqualizerValues values = VGM::equalizerFromSettings(options.bass, options.treble);
    eq.treble = values.trebleDb;
    eq.bass = values.bassHz;
    emu->set_equalizer(eq);
    emu->mute_voices(options.muteMask);
    return emu;
}

void jsonString(std::ostream& out, const char* latin1)
{
    out << '"';
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(latin1); *p; ++p) {
        const unsigned char c = *p;
        if (c == '"' || c == '\\') {
            out << '\\' << c;
        } else if (c < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out << "\\u00" << hex[c >> 4] << hex[c & 15];
        } else if (c < 0x80) {
            out << c;
        } else { // Latin-1 to UTF-8
            // Two bytes cover all of 0x80 to 0xFF: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 =
            // 0xA9.
            out << static_cast<char>(0xC0 | (c >> 6)) << static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    out << '"';
}

// What the image costs the real device's link, the figures the player's window warns by.
void printLink(std::ostream& out, const std::vector<uint8_t>& image)
{
    const LinkFigures f = linkFigures(image.data(), image.size());
    // std::fixed and setprecision stay set on a stream, and this one belongs to the caller, so its
    // format is saved here and put back at the end.
    const std::ios::fmtflags flags = out.flags();
    const std::streamsize precision = out.precision();
    out << ", \"link_bytes\": " << f.linkBytes << ", \"upload_bytes\": " << f.uploadBytes
        << ", \"upload_seconds\": " << std::fixed << std::setprecision(2) << f.uploadSeconds()
        << ", \"peak_stream_bytes_per_s\": " << f.peakByteRate
        << ", \"average_stream_bytes_per_s\": " << f.averageByteRate;
    out.flags(flags);
    out.precision(precision);
}

// Builds the object by hand as a single line, so each part must leave the commas right for the
// next one. The track texts and times come from the emulator, the chips from the header of the
// image, and the dropped list from the conversion.
void printInfo(std::ostream& out, Music_Emu& emu, const std::vector<uint8_t>& image,
    const std::vector<std::string>& dropped)
{
    track_info_t info;
    emu.track_info(&info);
    out << "{";
    const std::pair<const char*, const char*> texts[] = {
        {"system", info.system}, {"game", info.game}, {"song", info.song}, {"author", info.author},
        {"copyright", info.copyright}, {"comment", info.comment}, {"dumper", info.dumper}};
    // Each text can end with a comma because length_ms always follows.
    for (const auto& [key, value] : texts) {
        out << '"' << key << "\": ";
        jsonString(out, value);
        out << ", ";
    }
    out << "\"length_ms\": " << info.length << ", \"intro_ms\": " << info.intro_length
        << ", \"loop_ms\": " << info.loop_length << ", \"voice_count\": " << emu.voice_count()
        << ", \"voice_names\": [";
    for (int i = 0; i < emu.voice_count(); ++i) {
        if (i)
            out << ", ";
        jsonString(out, emu.voice_names()[i]);
    }
    out << "], \"chips\": [";
    // The clocks the header gives; the AY-3-8910 field counts only where the header reaches it.
    const uint32_t version = le32At(image, VGM::VersionField);
    const uint32_t dataOffset = le32At(image, VGM::DataOffsetField);
    // The stored offset counts from its own field. With the field at 0x34, a stored 0x0C puts the
    // data at 0x40 and a stored 0x4C puts it at 0x80. Older versions, or an offset of 0, mean the
    // fixed 0x40-byte header.
    const uint32_t dataStart = version > 0x14F && dataOffset ? VGM::DataOffsetField + dataOffset : 0x40;
    struct Chip {
        const char* name;
        uint32_t offset;
    };
    const Chip chips[] = {{"SN76489", 0x0C}, {"YM2413", 0x10}, {"YM2612", 0x2C}, {"AY-3-8910", 0x74}};
    bool first = true;
    for (const Chip& chip : chips) {
        // All four bytes of the clock must lie before the data, or music commands would be read as
        // a clock. The field at 0x74 therefore needs a header of at least 0x78 bytes.
        if (chip.offset + 4 > dataStart)
            continue;
        // Bit 30 of a clock says there are two chips of the kind, bit 31 names a variant.
        const uint32_t field = le32At(image, chip.offset);
        // For example, 0x40369E99 gives the clock 3579545 and "count": 2. A clock of 0 means the
        // chip is not used, and it is left out of the list.
        const uint32_t clock = field & 0x3FFFFFFFu;
        if (!clock)
            continue;
        out << (first ? "" : ", ") << "{\"name\": \"" << chip.name << "\", \"clock\": " << clock
            << (field & 0x40000000u ? ", \"count\": 2" : "") << "}";
        // Cleared only once a chip has been printed: entries can be skipped, so the position in
        // the table cannot tell whether a comma is due.
        first = false;
    }
    out << "], \"dropped\": [";
    for (size_t i = 0; i < dropped.size(); ++i) {
        out << (i ? ", " : "");
        jsonString(out, dropped[i].c_str());
    }
    out << "]";
    printLink(out, image);
    out << "}\n";
}

// A number with at most `decimals` places, without trailing zeros ("439.2", "1", "0.71").
std::string shortNumber(double value, int decimals)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string s = text;
    // Zeros are stripped only behind a decimal point; without this test "100" printed with no
    // decimals would shrink to "1".
    if (s.find('.') != std::string::npos) {
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.')
            s.pop_back();
    }
    // A small negative value can round to nothing: -0.001 with two places prints as "-0.00", is
    // stripped to "-0" and ends as "0".
    return s == "-0" ? "0" : s;
}

// One voice's state as the fields of a --notes line after "t"; note, cents and hz are null for a
// voice without pitch.
std::string noteFields(const VGM::Voice& voice, const VGM::VoiceState& state)
{
    // The time is left out on purpose: printNotes() compares this text with the voice's previous
    // one, and a time in it would make every line differ.
    std::ostringstream line;
    line << "\"chip\": ";
    jsonString(line, voice.chip);
    line << ", \"voice\": ";
    jsonString(line, voice.name);
    line << ", \"key\": " << (state.key ? "true" : "false");
    VGM::Note note;
    if (VGM::noteOf(state.hz, note))
        line << ", \"note\": \"" << note.name << "\", \"cents\": " << note.cents
             << ", \"hz\": " << shortNumber(state.hz, 2);
    else
        line << ", \"note\": null, \"cents\": null, \"hz\": null";
    line << ", \"level\": " << shortNumber(state.level, 2);
    return line.str();
}

// --notes: every voice's state at the start, then each change of a voice's key, pitch or level
// in time order, over the track's first pass (a track without loop: to its last change).
int printNotes(std::ostream& out, std::ostream& err, const std::string& input, const std::vector<uint8_t>& image)
{
    // The states come from the image's timeline alone; no emulator is opened, so the mute and
    // equalizer options have no effect on this output.
    const VGM::VoiceTimeline timeline(image.data(), image.size());
    if (!timeline.error().empty()) {
        err << "marlinet-render: " << input << ": " << timeline.error() << "\n";
        return 1;
    }
    // The last text printed for each voice. It starts empty, which no real line equals, so every
    // voice gets its opening line.
    std::vector<std::string> printed(timeline.voices().size());
    auto print = [&](uint64_t tick, int voice, const VGM::VoiceState& state) {
        std::string fields = noteFields(timeline.voices()[size_t(voice)], state);
        // Comparing the finished text also drops changes lost in rounding: from 439.201 to 439.202
        // Hz both lines say 439.2.
        if (fields == printed[size_t(voice)])
            return; // a change the line does not show (a mark only)
        // Ticks are sample frames, so tick 22050 prints as 0.5 seconds.
        out << "{\"t\": " << shortNumber(static_cast<double>(tick) / SampleRate, 6) << ", " << fields << "}\n";
        printed[size_t(voice)] = std::move(fields);
    };
    std::vector<VGM::VoiceState> start;
    timeline.stateAt(0, start);
    for (size_t v = 0; v < start.size(); ++v)
        print(0, int(v), start[v]);
    // Events at tick 0 are skipped because the loop above has already printed the state at that
    // tick.
    for (const VGM::VoiceTimeline::Event& e : timeline.events())
        if (e.tick > 0)
            print(e.tick, e.voice, e.state);
    return 0;
}

// Writes the low byte first into space that must already exist: 44100 (0xAC44) with width 4
// becomes 44 AC 00 00.
void putLe(std::vector<uint8_t>& b, size_t offset, uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
        b[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Fades the frames of a block that lie in the plan's fade; the block starts at frame `at`.
void applyFade(short* block, uint64_t at, long frames, const Plan& plan)
{
    // Needs fadeFrames to be no larger than frames, which planRender() sees to, and not 0, since
    // it divides below; the caller checks that. Positions are counted from the start of the track,
    // so the curve runs on smoothly from block to block.
    const uint64_t fadeStart = plan.frames - plan.fadeFrames;
    // Skips the part of the block ahead of the fade: with at = 16384 and the fade starting at
    // 20000, the loop begins at f = 3616. If the fade starts after the block, f is already past
    // frames and nothing changes.
    for (long f = at < fadeStart ? static_cast<long>(fadeStart - at) : 0; f < frames; ++f) {
        // Quadratic fade: sounds even to the ear, unlike a linear one.
        const double left = static_cast<double>(plan.frames - (at + static_cast<uint64_t>(f)))
            / static_cast<double>(plan.fadeFrames);
        // The first frame of the fade has left = 1 and keeps its value. In a fade of 4 frames the
        // last has left = 1/4 and a gain of 1/16, so the fade ends just above zero. The gain never
        // exceeds 1, so the product still fits a short.
        const double gain = left * left;
        if (gain == 1.0)
            continue;
        for (int c = 0; c < 2; ++c) {
            short& s = block[static_cast<size_t>(f) * 2 + c];
            s = static_cast<short>(std::lround(s * gain));
        }
    }
}

// WAV samples are little-endian 16-bit: in place, each sample's two bytes take its own storage.
void toLittleEndian(short* samples, size_t count)
{
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    (void)samples; // already in that order
    (void)count;
#else
    auto* bytes = reinterpret_cast<uint8_t*>(samples);
    for (size_t i = 0; i < count; ++i) {
        // The sample is copied out before its own two bytes are overwritten. 0x1234 is stored as
        // 34 12.
        const int s = samples[i];
        bytes[2 * i] = static_cast<uint8_t>(s);
        bytes[2 * i + 1] = static_cast<uint8_t>(s >> 8);
    }
#endif
}

} // namespace

// Reads every argument first and checks how they fit together afterwards, which is why options and
// file names may be mixed in any order. The error text must be empty on entry: the branches below
// keep a text that is already there in place of their own.
bool parseArguments(const std::vector<std::string>& args, Options& options, std::string& error)
{
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument whatever it looks like, so "--bass -20" works although -20
        // starts with a dash. Moving i on keeps the value from being read again as an option or a
        // file.
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            v = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            options.help = true;
        } else if (a == "--version") {
            options.version = true;
        } else if (a == "--info") {
            options.info = true;
        } else if (a == "--notes") {
            options.notes = true;
        } else if (a == "--convert") {
            if (!value(options.convertTo))
                return false;
        } else if (a == "--seconds") {
            if (!value(v) || !parseSeconds(v, options.seconds)) {
                // When the value is missing, the lambda has already said so; the range message is
                // only for a value that was there but did not parse.
                error = error.empty() ? "--seconds takes a number of seconds above 0, up to 86400" : error;
                return false;
            }
        } else if (a == "--loops") {
            if (!value(v) || !parseInt(v, 0, 1000, options.loops)) {
                error = error.empty() ? "--loops takes a count from 0 to 1000" : error;
                return false;
            }
        } else if (a == "--fade-ms") {
            if (!value(v) || !parseInt(v, 0, 600000, options.fadeMs)) {
                error = error.empty() ? "--fade-ms takes milliseconds from 0 to 600000" : error;
                return false;
            }
            // The default fade applies to looping tracks only. planRender() needs this flag to
            // tell a fade that was asked for from the default, because --seconds alone ends
            // without one.
            options.fadeGiven = true;
        } else if (a == "--mute") {
            if (!value(v) || !parseInt(v, 0, 0xFF, options.muteMask)) {
                error = error.empty() ? "--mute takes a voice mask from 0 to 0xFF" : error;
                return false;
            }
        } else if (a == "--bass") {
            if (!value(v) || !parseInt(v, -100, 100, options.bass)) {
                error = error.empty() ? "--bass takes a value from -100 to 100" : error;
                return false;
            }
        } else if (a == "--treble") {
            if (!value(v) || !parseInt(v, -100, 100, options.treble)) {
                error = error.empty() ? "--treble takes a value from -100 to 100" : error;
                return false;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            error = "unknown option " + a;
            return false;
        } else {
            files.push_back(a);
        }
    }
    // Comes before the file count is checked, so that --help and --version work without any file.
    if (options.help || options.version)
        return true;
    if (options.info && options.notes) {
        error = "--info and --notes print one thing each: give one of them";
        return false;
    }
    // --convert may be combined with --info or --notes; all of these take just the input, and
    // options.output stays empty. An empty name has no extension, so it passes the format check
    // below.
    const bool oneFile = options.info || options.notes || !options.convertTo.empty();
    const size_t wanted = oneFile ? 1 : 2;
    if (files.size() != wanted) {
        error = options.info ? "--info takes one file"
            : options.notes  ? "--notes takes one file"
            : oneFile        ? "--convert takes one input file"
                             : "give an input file and an output file";
        return false;
    }
    options.input = files[0];
    if (!oneFile)
        options.output = files[1];
    if (namesAnotherFormat(options.output)) {
        error = options.output + ": the output is a WAV file; give it a .wav name";
        return false;
    }
    return true;
}

// Works out the length in three steps: an explicit --seconds wins, then a usable loop, then the
// plain length. In each case fadeFrames is at most frames, so that the start of the fade, frames -
// fadeFrames, cannot wrap below zero.
Plan planRender(const Options& options, uint32_t totalSamples, uint32_t loopSamples, bool hasLoop)
{
    Plan plan;
    // Widened before multiplying: 600000 ms times 44100 is 26460000000, too much for 32 bits.
    const uint64_t fade = static_cast<uint64_t>(options.fadeMs) * SampleRate / 1000;
    if (options.seconds >= 0) {
        plan.frames = static_cast<uint64_t>(std::llround(options.seconds * SampleRate));
        // The fade lies inside the requested time. 10 s with a fade of 3000 ms is 441000 frames,
        // the last 132300 of them fading. A fade longer than the whole is cut to the whole.
        plan.fadeFrames = options.fadeGiven ? std::min(fade, plan.frames) : 0;
        return plan;
    }
    // A loop longer than the track would make the intro wrap to a huge number; such a track is
    // rendered once at its plain length instead.
    if (hasLoop && loopSamples > 0 && loopSamples <= totalSamples) {
        const uint64_t intro = totalSamples - loopSamples;
        // Here the fade is added after the loops. A 20 s track with a 15 s loop, two passes and a
        // 3 s fade gives 5 + 30 + 3 = 38 s, or 1675800 frames. With --loops 0 the fade follows
        // straight after the intro.
        plan.frames = intro + static_cast<uint64_t>(options.loops) * loopSamples + fade;
        plan.fadeFrames = fade;
        return plan;
    }
    plan.frames = totalSamples ? totalSamples : unknownLengthFrames;
    plan.fadeFrames = 0;
    return plan;
}

// Builds the 44 bytes ahead of the samples. One second is 44100 frames, so 176400 data bytes and a
// RIFF size of 176436.
std::vector<uint8_t> wavHeader(uint64_t frames)
{
    const uint64_t dataBytes = frames * 4;
    // The RIFF size is the data size plus 36 and must fit 32 bits as well, so the limit is 36
    // below the largest value; otherwise that sum would wrap to a small number.
    const uint32_t clamped = dataBytes > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(dataBytes);
    std::vector<uint8_t> h(44, 0);
    std::memcpy(&h[0], "RIFF", 4);
    putLe(h, 4, clamped + 36, 4);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    putLe(h, 16, 16, 4);
    putLe(h, 20, 1, 2);  // PCM
    putLe(h, 22, 2, 2);  // stereo
    putLe(h, 24, SampleRate, 4);
    // Bytes per second; the next two fields are bytes per frame and bits per sample. The three
    // must agree with the 4 bytes per frame used above.
    putLe(h, 28, SampleRate * 4, 4);
    putLe(h, 32, 4, 2);
    putLe(h, 34, 16, 2);
    std::memcpy(&h[36], "data", 4);
    putLe(h, 40, clamped, 4);
    return h;
}

namespace {

    // The image the devices play, from the input file; what its conversion left out is reported.
    bool prepareImage(const Options& options, std::vector<uint8_t>& image, std::vector<std::string>& dropped,
        const Report& report)
    {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!readWhole(options.input, bytes, error)) {
            report(options.input + ": " + error);
            return false;
        }
        image = imageOf(options.input, bytes);
        // Published-format files play as the player plays them: converted into the device's dialect.
        if (!endsWithNoCase(options.input, ".pcm")) {
            // May fail on a file that was read without trouble; the image is replaced only on
            // success. Both vectors are moved, as the image can be large.
            VgmConversion converted = convertVgm(image);
            if (!converted.ok()) {
                report(options.input + ": " + converted.error);
                return false;
            }
            image = std::move(converted.image);
            dropped = std::move(converted.dropped);
        }
        for (const std::string& line : dropped)
            report(options.input + ": " + line);
        return true;
    }

    // Every early return drops wav without a commit, so a temporary file is removed and an
    // existing target keeps its old content.
    RenderResult renderImage(const Options& options, const std::vector<uint8_t>& image, const Report& report,
        const Progress& progress)
    {
        std::string error;
        EmuPtr emu = openEngine(image, options, error);
        if (!emu) {
            report(options.input + ": " + error);
            return RenderResult::Failed;
        }
        if (const char* w = emu->warning())
            report(options.input + ": " + w);

        // The lengths are taken from the image the emulator was given, not from the input file, so
        // the plan matches what is played.
        const uint32_t total = le32At(image, VGM::TotalSamplesField);
        const bool hasLoop = le32At(image, VGM::LoopOffsetField) != 0;
        const Plan plan = planRender(options, total, le32At(image, VGM::LoopSamplesField), hasLoop);
        if (options.seconds < 0 && !total)
            report(options.input + ": the file gives no length; rendering "
                + std::to_string(unknownLengthFrames / SampleRate) + " s (choose with --seconds)");

        // Checked before the output is opened, so a refused length creates no file.
        if (plan.frames > MaxWavFrames) {
            report(options.output + ": too long for a WAV file: at most "
                + std::to_string(MaxWavFrames / SampleRate) + " seconds");
            return RenderResult::Failed;
        }
        OutputFile wav;
        // The header states the final size before any sound is written and is not patched later.
        // The loop below must therefore write exactly plan.frames frames.
        const std::vector<uint8_t> header = wavHeader(plan.frames);
        if (!wav.open(options.output, options.input, error)
            || !wav.write(header.data(), header.size(), error)) {
            report(options.output + ": " + error);
            return RenderResult::Failed;
        }

        // 64 KiB of output per write: few system calls, and the block stays in the second-level cache.
        const long blockFrames = 16384;
        std::vector<short> block(static_cast<size_t>(blockFrames) * 2);
        const uint64_t fadeStart = plan.frames - plan.fadeFrames;
        for (uint64_t done = 0; done < plan.frames;) {
            const long frames = static_cast<long>(std::min<uint64_t>(blockFrames, plan.frames - done));
            // play() counts single samples, two to a frame: a full block is 32768 samples or 65536
            // bytes.
            if (krell_err_t e = emu->play(frames * 2, block.data())) {
                report(options.input + ": " + e);
                return RenderResult::Failed;
            }
            // Spares the blocks before the fade, and keeps applyFade() from dividing by a fade of
            // 0 frames.
            if (plan.fadeFrames && done + static_cast<uint64_t>(frames) > fadeStart)
                applyFade(block.data(), done, frames, plan);
            // Must come after the fade, which calculates with samples in the machine's own byte
            // order.
            toLittleEndian(block.data(), static_cast<size_t>(frames) * 2);
            if (!wav.write(block.data(), static_cast<size_t>(frames) * 4, error)) {
                report(options.output + ": " + error);
                return RenderResult::Failed;
            }
            done += static_cast<uint64_t>(frames);
            // Also called after the last block, so a caller can still cancel at 100 percent,
            // before the commit.
            if (progress && !progress(done, plan.frames))
                return RenderResult::Cancelled; // the temporary file goes with `wav`
        }
        if (const char* w = emu->warning())
            report(options.input + ": " + w);
        if (!wav.commit(error)) {
            report(options.output + ": " + error);
            return RenderResult::Failed;
        }
        return RenderResult::Written;
    }

} // namespace

// The way in for a caller that fills in Options itself. report is called without a test and must
// be set; progress may be empty. The result tells a cancelled render from a failed one.
RenderResult renderWav(const Options& options, const Report& report, const Progress& progress)
{
    std::vector<uint8_t> image;
    std::vector<std::string> dropped;
    if (!prepareImage(options, image, dropped, report))
        return RenderResult::Failed;
    return renderImage(options, image, report, progress);
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    Options options;
    std::string error;
    bool progress = false;
    std::vector<std::string> rest;
    // parseArguments() does not know --progress and would refuse it, so it is taken out here.
    for (const std::string& a : args) {
        if (a == "--progress") // set by main when the error stream is a terminal
            progress = true;
        else
            rest.push_back(a);
    }
    if (!parseArguments(rest, options, error)) {
        err << "marlinet-render: " << error << "\n" << usage << "\n";
        return 2;
    }
    if (options.help || options.version) {
        if (options.help)
            out << usage << "\n" << help << "\n";
        else
            out << "marlinet-render " << MARLINET_VERSION << "\n";
        return 0;
    }

    // A message after the progress line starts a line of its own.
    bool progressShown = false;
    const Report report = [&](const std::string& line) {
        if (progressShown)
            err << "\n";
        // Cleared so that several messages in a row do not each put an empty line in front.
        progressShown = false;
        err << "marlinet-render: " << line << "\n";
    };
    std::vector<uint8_t> image;
    std::vector<std::string> dropped;
    if (!prepareImage(options, image, dropped, report))
        return 1;
    if (!options.convertTo.empty()) {
        // Written as the WAV is: never over the input, never a half file under the target's name.
        OutputFile vgm;
        std::string why;
        if (!vgm.open(options.convertTo, options.input, why) || !vgm.write(image.data(), image.size(), why)
            || !vgm.commit(why)) {
            report(options.convertTo + ": " + why);
            return 1;
        }
        // With --info or --notes the run goes on and prints as well, from the same converted
        // image.
        if (!options.info && !options.notes)
            return 0;
    }
    if (options.notes)
        return printNotes(out, err, options.input, image);
    if (options.info) {
        EmuPtr emu = openEngine(image, options, error);
        if (!emu) {
            report(options.input + ": " + error);
            return 1;
        }
        if (const char* w = emu->warning())
            report(options.input + ": " + w);
        printInfo(out, *emu, image, dropped);
        return 0;
    }

    // No percentage equals -1, so the first call prints even at 0%.
    int lastPercent = -1;
    const Progress shown = [&](uint64_t done, uint64_t total) {
        // total cannot be 0, because progress is reported only from inside the loop that writes
        // frames. With 16384 of 441000 frames done this gives 3.
        const int percent = static_cast<int>(done * 100 / total);
        if (percent != lastPercent) {
            err << "\rRendering " << options.input << ": " << percent << "%" << std::flush;
            lastPercent = percent;
            progressShown = true;
        }
        return true;
    };
    const RenderResult result = renderImage(options, image, report, progress ? shown : Progress());
    // Ends the progress line so the shell prompt starts on a fresh one; a message printed since
    // then has already done so and cleared the flag.
    if (progressShown)
        err << "\n";
    return result == RenderResult::Written ? 0 : 1;
}

} // namespace render
