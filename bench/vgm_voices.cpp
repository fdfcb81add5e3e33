// The voices reader: what a display that follows a playing track pays per frame (the state of
// every voice at the shown position, 30 times a second, from the prepared timeline), against a
// walk to the same positions; and what preparing the timeline of a whole track costs, for
// 10-minute tracks busy on every voice and for the shared real files. Prints figures; one core.
#include "DenseStreams.h"
#include "SharedVgm.h"
#include "VgmBuilder.h"
#include "VgmConverter.h"
#include "VoiceState.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using vgmtest::Bytes;
using vgmtest::VgmBuilder;
using Clock = std::chrono::steady_clock;

namespace {

const uint64_t FrameTicks = 44100 / 30;

// Ten minutes as a game's sound driver writes them, 60 frames a second: every voice of the
// SN76489, AY-3-8910 and one FM chip changes its level each frame (an envelope in software) and
// its note every sixth frame, with a drum on the DAC (YM2612) or the rhythm voices (YM2413) every
// twelfth. Looping, as game tracks do, so the timeline covers the loop's passes too.
Bytes tenMinutes(bool ym2612)
{
    VgmBuilder b;
    b.sn76489(3579545).ay8910(1789773).ay(7, 0x38);
    if (ym2612)
        b.ym2612(7670453).dataBlock(Bytes(2000, 0xA0)).opn2(0, 0x2B, 0x80);
    else
        b.ym2413(3579545).opll(0x0E, 0x20);
    b.loopHere();
    for (int frame = 0; frame < 10 * 60 * 60; ++frame) {
        const int n = frame / 6, level = frame % 6;
        const bool newNote = level == 0;
        for (int ch = 0; ch < 3; ++ch) {
            const int v = 100 + (n * 37 + ch * 53) % 400;
            if (newNote)
                b.psg(uint8_t(0x80 | ch << 5 | (v & 15))).psg(uint8_t(v >> 4));
            b.psg(uint8_t(0x90 | ch << 5 | level));
            if (newNote)
                b.ay(uint8_t(2 * ch), uint8_t(v)).ay(uint8_t(2 * ch + 1), uint8_t(v >> 8));
            b.ay(uint8_t(8 + ch), uint8_t(15 - level));
        }
        if (ym2612) {
            for (int ch = 0; ch < 6; ++ch) {
                const int port = ch / 3, c = ch % 3, v = 300 + (n * 41 + ch * 67) % 700;
                if (newNote) {
                    b.opn2(0, 0x28, uint8_t(port << 2 | c))
                        .opn2(port, uint8_t(0xA4 + c), uint8_t(0x20 | v >> 8));
                    b.opn2(port, uint8_t(0xA0 + c), uint8_t(v)).opn2(0, 0x28, uint8_t(0xF0 | port << 2 | c));
                }
                b.opn2(port, uint8_t(0x4C + c), uint8_t(4 * level));
            }
        } else {
            for (int ch = 0; ch < 6; ++ch) {
                const int v = 150 + (n * 41 + ch * 67) % 300;
                if (newNote)
                    b.opll(uint8_t(0x20 + ch), 0).opll(uint8_t(0x10 + ch), uint8_t(v));
                b.opll(uint8_t(0x30 + ch), uint8_t(0x10 * (1 + n % 15) | level));
                if (newNote)
                    b.opll(uint8_t(0x20 + ch), uint8_t(0x38 | v >> 8));
            }
            b.opll(0x0E, uint8_t(frame % 12 == 0 ? (n % 4 ? 0x31 : 0x2A) : 0x20));
        }
        if (ym2612 && frame % 12 == 0)
            b.pcmOffset(0, 0).pcmLength(0, 400).pcmBurst(400).wait(335);
        else
            b.wait(735);
    }
    return b.end().build();
}

// The least of five runs, in milliseconds.
double bestOfFive(const std::function<void()>& f)
{
    double best = 1e300;
    for (int i = 0; i < 5; ++i) {
        const auto begin = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    }
    return best;
}

struct Figures {
    double buildMs = 0;
    double frameMedianUs = 0, frameP99Us = 0, frameMaxUs = 0;
    size_t events = 0, voices = 0;
    double seconds = 0;
};

// The timeline's build, then a display's frames over the first pass (at most ten minutes).
Figures measure(const Bytes& image)
{
    Figures f;
    f.buildMs = bestOfFive([&] { VGM::VoiceTimeline t(image.data(), image.size()); });
    const VGM::VoiceTimeline timeline(image.data(), image.size());
    f.events = timeline.events().size();
    f.voices = timeline.voices().size();
    f.seconds = double(timeline.firstPassEnd()) / 44100;
    const uint64_t end
        = std::min<uint64_t>(std::max<uint64_t>(timeline.firstPassEnd(), FrameTicks), 600 * 44100);
    std::vector<VGM::VoiceState> states;
    timeline.stateAt(0, states);
    std::vector<double> us;
    for (uint64_t at = 0; at < end; at += FrameTicks) {
        const auto begin = Clock::now();
        timeline.stateAt(at, states);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
    std::sort(us.begin(), us.end());
    f.frameMedianUs = us[us.size() / 2];
    f.frameP99Us = us[us.size() * 99 / 100];
    f.frameMaxUs = us.back();
    return f;
}

void row(const std::string& name, const Figures& f)
{
    std::printf(
        "%-58s %6.1f s %3zu voices %7zu events  build %7.2f ms  frame %5.2f us (99%% %5.2f, max %6.1f)\n",
        name.c_str(), f.seconds, f.voices, f.events, f.buildMs, f.frameMedianUs, f.frameP99Us, f.frameMaxUs);
}

} // namespace

int main()
{
    std::printf("voices reader: timeline build (best of 5) and a 30 Hz display's frame from it (median)\n");
    Figures busiest;
    std::string busiestName;
    auto note = [&](const std::string& name, const Figures& f) {
        row(name, f);
        if (f.frameP99Us > busiest.frameP99Us) {
            busiest = f;
            busiestName = name;
        }
    };
    for (bool ym2612 : { true, false })
        note(ym2612 ? "10 minutes: SN76489, AY-3-8910, YM2612 and DAC"
                    : "10 minutes: SN76489, AY-3-8910, YM2413 rhythm",
            measure(tenMinutes(ym2612)));
    for (const vgmtest::DenseStream& d : vgmtest::denseStreams())
        note("dense " + d.name, measure(d.image));

    const std::string dir = vgmtest::sharedVgmDir();
    std::string longestName;
    Figures longest;
    if (!dir.empty()) {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
            if (e.is_regular_file() && (e.path().extension() == ".vgm" || e.path().extension() == ".vgz"))
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const auto& path : files) {
            const VgmConversion converted = convertVgm(vgmtest::readFile(path.string()));
            if (!converted.ok())
                continue;
            const std::string name = std::filesystem::relative(path, dir).string();
            const Figures f = measure(converted.image);
            note(name, f);
            if (f.seconds > longest.seconds) {
                longest = f;
                longestName = name;
            }
        }
    }

    // Without the timeline: a walk from the start to each shown position.
    const Bytes track = tenMinutes(true);
    const double walkMs = bestOfFive([&] { VGM::voicesAt(track.data(), track.size(), 300 * 44100); });
    const double walkEndMs = bestOfFive([&] { VGM::voicesAt(track.data(), track.size(), 1500 * 44100); });

    std::printf("\nbusiest display: %s, %.2f us a frame (99%% within %.2f us, max %.1f us)\n",
        busiestName.c_str(), busiest.frameMedianUs, busiest.frameP99Us, busiest.frameMaxUs);
    if (!longestName.empty())
        std::printf("longest shared file: %s, %.1f s: timeline in %.2f ms\n", longestName.c_str(),
            longest.seconds, longest.buildMs);
    std::printf("a walk instead, in the 10-minute YM2612 track: %.2f ms a frame at 5 minutes, %.2f ms in a "
                "later pass\n",
        walkMs, walkEndMs);
    return 0;
}
