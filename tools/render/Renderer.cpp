#include "Renderer.h"

#include "OutputFile.h"

#include "Data_Reader.h"
#include "Equalizer.h"
#include "Music_Emu.h"
#include "VgmConverter.h"
#include "VgmFields.h"
#include "VgmImage.h"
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

namespace render {

namespace {

using VGM::le32At;

const char usage[] =
    "usage: marlinet-render IN OUT.wav [--seconds S] [--loops N] [--fade-ms M] [--mute MASK] [--bass B] "
    "[--treble T]\n"
    "       marlinet-render --info IN\n"
    "       marlinet-render IN --convert OUT.vgm";

// Frames rendered for a track whose length the file does not give.
const uint64_t unknownLengthFrames = 180ull * SampleRate;

bool parseInt(const std::string& text, long min, long max, int& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 0);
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
    // At most a day: more is surely a typing error and would not fit a WAV file.
    if (*end || !(v >= 0) || v > 86400)
        return false;
    value = v;
    return true;
}

bool endsWithNoCase(const std::string& s, const std::string& suffix)
{
    if (s.size() < suffix.size())
        return false;
    return std::equal(suffix.rbegin(), suffix.rend(), s.rbegin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

bool readWhole(const std::string& path, std::vector<uint8_t>& out, std::string& error)
{
    return readInputFile(path, out, error);
}

// The image the devices play: a VGM file as it is, a raw PCM file converted as the player does.
std::vector<uint8_t> imageOf(const std::string& path, const std::vector<uint8_t>& bytes)
{
    if (!endsWithNoCase(path, ".pcm"))
        return bytes;
    return VGM::pcmImage(bytes.data(), bytes.size());
}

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
            out << static_cast<char>(0xC0 | (c >> 6)) << static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    out << '"';
}

// What the image costs the real device's link, the figures the player's window warns by.
void printLink(std::ostream& out, const std::vector<uint8_t>& image)
{
    const LinkFigures f = linkFigures(image.data(), image.size());
    const std::ios::fmtflags flags = out.flags();
    const std::streamsize precision = out.precision();
    out << ", \"link_bytes\": " << f.linkBytes << ", \"upload_bytes\": " << f.uploadBytes
        << ", \"upload_seconds\": " << std::fixed << std::setprecision(2) << f.uploadSeconds()
        << ", \"peak_stream_bytes_per_s\": " << f.peakByteRate
        << ", \"average_stream_bytes_per_s\": " << f.averageByteRate;
    out.flags(flags);
    out.precision(precision);
}

void printInfo(std::ostream& out, Music_Emu& emu, const std::vector<uint8_t>& image,
    const std::vector<std::string>& dropped)
{
    track_info_t info;
    emu.track_info(&info);
    out << "{";
    const std::pair<const char*, const char*> texts[] = {
        {"system", info.system}, {"game", info.game}, {"song", info.song}, {"author", info.author},
        {"copyright", info.copyright}, {"comment", info.comment}, {"dumper", info.dumper}};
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
    const uint32_t dataStart = version > 0x14F && dataOffset ? VGM::DataOffsetField + dataOffset : 0x40;
    struct Chip {
        const char* name;
        uint32_t offset;
    };
    const Chip chips[] = {{"SN76489", 0x0C}, {"YM2413", 0x10}, {"YM2612", 0x2C}, {"AY-3-8910", 0x74}};
    bool first = true;
    for (const Chip& chip : chips) {
        if (chip.offset + 4 > dataStart)
            continue;
        // Bit 30 of a clock says there are two chips of the kind, bit 31 names a variant.
        const uint32_t field = le32At(image, chip.offset);
        const uint32_t clock = field & 0x3FFFFFFFu;
        if (!clock)
            continue;
        out << (first ? "" : ", ") << "{\"name\": \"" << chip.name << "\", \"clock\": " << clock
            << (field & 0x40000000u ? ", \"count\": 2" : "") << "}";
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

void putLe(std::vector<uint8_t>& b, size_t offset, uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
        b[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Fades the frames of a block that lie in the plan's fade; the block starts at frame `at`.
void applyFade(short* block, uint64_t at, long frames, const Plan& plan)
{
    const uint64_t fadeStart = plan.frames - plan.fadeFrames;
    for (long f = at < fadeStart ? static_cast<long>(fadeStart - at) : 0; f < frames; ++f) {
        // Quadratic fade: sounds even to the ear, unlike a linear one.
        const double left = static_cast<double>(plan.frames - (at + static_cast<uint64_t>(f)))
            / static_cast<double>(plan.fadeFrames);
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
        const int s = samples[i];
        bytes[2 * i] = static_cast<uint8_t>(s);
        bytes[2 * i + 1] = static_cast<uint8_t>(s >> 8);
    }
#endif
}

} // namespace

bool parseArguments(const std::vector<std::string>& args, Options& options, std::string& error)
{
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            v = args[++i];
            return true;
        };
        std::string v;
        if (a == "--info") {
            options.info = true;
        } else if (a == "--convert") {
            if (!value(options.convertTo))
                return false;
        } else if (a == "--seconds") {
            if (!value(v) || !parseSeconds(v, options.seconds)) {
                error = error.empty() ? "--seconds takes a number of seconds from 0 to 86400" : error;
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
    const bool oneFile = options.info || !options.convertTo.empty();
    const size_t wanted = oneFile ? 1 : 2;
    if (files.size() != wanted) {
        error = options.info ? "--info takes one file"
            : oneFile        ? "--convert takes one input file"
                             : "give an input file and an output file";
        return false;
    }
    options.input = files[0];
    if (!oneFile)
        options.output = files[1];
    return true;
}

Plan planRender(const Options& options, uint32_t totalSamples, uint32_t loopSamples, bool hasLoop)
{
    Plan plan;
    const uint64_t fade = static_cast<uint64_t>(options.fadeMs) * SampleRate / 1000;
    if (options.seconds >= 0) {
        plan.frames = static_cast<uint64_t>(std::llround(options.seconds * SampleRate));
        plan.fadeFrames = options.fadeGiven ? std::min(fade, plan.frames) : 0;
        return plan;
    }
    if (hasLoop && loopSamples > 0 && loopSamples <= totalSamples) {
        const uint64_t intro = totalSamples - loopSamples;
        plan.frames = intro + static_cast<uint64_t>(options.loops) * loopSamples + fade;
        plan.fadeFrames = fade;
        return plan;
    }
    plan.frames = totalSamples ? totalSamples : unknownLengthFrames;
    plan.fadeFrames = 0;
    return plan;
}

std::vector<uint8_t> wavHeader(uint64_t frames)
{
    const uint64_t dataBytes = frames * 4;
    const uint32_t clamped = dataBytes > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(dataBytes);
    std::vector<uint8_t> h(44, 0);
    std::memcpy(&h[0], "RIFF", 4);
    putLe(h, 4, clamped + 36, 4);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    putLe(h, 16, 16, 4);
    putLe(h, 20, 1, 2);  // PCM
    putLe(h, 22, 2, 2);  // stereo
    putLe(h, 24, SampleRate, 4);
    putLe(h, 28, SampleRate * 4, 4);
    putLe(h, 32, 4, 2);
    putLe(h, 34, 16, 2);
    std::memcpy(&h[36], "data", 4);
    putLe(h, 40, clamped, 4);
    return h;
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    Options options;
    std::string error;
    bool progress = false;
    std::vector<std::string> rest;
    for (const std::string& a : args) {
        if (a == "--progress") // set by main when the error stream is a terminal
            progress = true;
        else
            rest.push_back(a);
    }
    if (rest.size() == 1 && (rest[0] == "--help" || rest[0] == "-h")) {
        out << usage << "\n";
        return 0;
    }
    if (!parseArguments(rest, options, error)) {
        err << "marlinet-render: " << error << "\n" << usage << "\n";
        return 2;
    }

    std::vector<uint8_t> bytes;
    if (!readWhole(options.input, bytes, error)) {
        err << "marlinet-render: " << options.input << ": " << error << "\n";
        return 1;
    }
    std::vector<uint8_t> image = imageOf(options.input, bytes);
    // Published-format files play as the player plays them: converted into the device's dialect.
    std::vector<std::string> dropped;
    if (!endsWithNoCase(options.input, ".pcm")) {
        VgmConversion converted = convertVgm(image);
        if (!converted.ok()) {
            err << "marlinet-render: " << options.input << ": " << converted.error << "\n";
            return 1;
        }
        image = std::move(converted.image);
        dropped = std::move(converted.dropped);
    }
    for (const std::string& line : dropped)
        err << "marlinet-render: " << options.input << ": " << line << "\n";
    if (!options.convertTo.empty()) {
        // Written as the WAV is: never over the input, never a half file under the target's name.
        OutputFile vgm;
        std::string why;
        if (!vgm.open(options.convertTo, options.input, why) || !vgm.write(image.data(), image.size(), why)
            || !vgm.commit(why)) {
            err << "marlinet-render: " << options.convertTo << ": " << why << "\n";
            return 1;
        }
        if (!options.info)
            return 0;
    }
    EmuPtr emu = openEngine(image, options, error);
    if (!emu) {
        err << "marlinet-render: " << options.input << ": " << error << "\n";
        return 1;
    }
    if (const char* w = emu->warning())
        err << "marlinet-render: " << options.input << ": " << w << "\n";

    if (options.info) {
        printInfo(out, *emu, image, dropped);
        return 0;
    }

    const uint32_t total = le32At(image, VGM::TotalSamplesField);
    const bool hasLoop = le32At(image, VGM::LoopOffsetField) != 0;
    const Plan plan = planRender(options, total, le32At(image, VGM::LoopSamplesField), hasLoop);
    if (options.seconds < 0 && !total)
        err << "marlinet-render: " << options.input << ": the file gives no length; rendering "
            << unknownLengthFrames / SampleRate << " s (choose with --seconds)\n";

    if (plan.frames > MaxWavFrames) {
        err << "marlinet-render: " << options.output << ": too long for a WAV file: at most "
            << MaxWavFrames / SampleRate << " seconds\n";
        return 1;
    }
    OutputFile wav;
    const std::vector<uint8_t> header = wavHeader(plan.frames);
    if (!wav.open(options.output, options.input, error) || !wav.write(header.data(), header.size(), error)) {
        err << "marlinet-render: " << options.output << ": " << error << "\n";
        return 1;
    }

    // 64 KiB of output per write: few system calls, and the block stays in the second-level cache.
    const long blockFrames = 16384;
    std::vector<short> block(static_cast<size_t>(blockFrames) * 2);
    const uint64_t fadeStart = plan.frames - plan.fadeFrames;
    int lastPercent = -1;
    for (uint64_t done = 0; done < plan.frames;) {
        const long frames = static_cast<long>(std::min<uint64_t>(blockFrames, plan.frames - done));
        if (krell_err_t e = emu->play(frames * 2, block.data())) {
            err << "\nmarlinet-render: " << options.input << ": " << e << "\n";
            return 1;
        }
        if (plan.fadeFrames && done + static_cast<uint64_t>(frames) > fadeStart)
            applyFade(block.data(), done, frames, plan);
        toLittleEndian(block.data(), static_cast<size_t>(frames) * 2);
        if (!wav.write(block.data(), static_cast<size_t>(frames) * 4, error)) {
            err << (progress ? "\n" : "") << "marlinet-render: " << options.output << ": " << error << "\n";
            return 1;
        }
        done += static_cast<uint64_t>(frames);
        if (progress) {
            const int percent = static_cast<int>(done * 100 / plan.frames);
            if (percent != lastPercent) {
                err << "\rRendering " << options.input << ": " << percent << "%" << std::flush;
                lastPercent = percent;
            }
        }
    }
    if (const char* w = emu->warning())
        err << (progress ? "\n" : "") << "marlinet-render: " << options.input << ": " << w << "\n";
    else if (progress)
        err << "\n";
    if (!wav.commit(error)) {
        err << "marlinet-render: " << options.output << ": " << error << "\n";
        return 1;
    }
    return 0;
}

} // namespace render
