// Seek latency on the emulated device: the engine's muted skip to 1, 10 and 60 minutes into a
// looping track for each chip, against building a seek image and loading it; and the size of seek
// images of the shared real files. Prints figures; one core.
#include "QtBytes.h"
#include "SeekImage.h"
#include "VgmBuilder.h"

#include "Data_Reader.h"
#include "Music_Emu.h"
#include "krell.h"

#include <QByteArray>
#include <QDirIterator>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using vgmtest::VgmBuilder;
using Clock = std::chrono::steady_clock;

namespace {

// A 20-second loop of notes changing ten times a second on every channel of one chip.
QByteArray track(const char* chip)
{
    // A name that matches none of the first three takes the YM2413 path, both in this set-up and
    // in the note loop.
    VgmBuilder b;
    const std::string c = chip;
    if (c == "SN76489")
        b.sn76489(3579545);
    else if (c == "AY-3-8910")
        b.ay8910(1789773).ay(7, 0x38).ay(8, 15).ay(9, 15).ay(10, 15);
    else if (c == "YM2612")
        b.ym2612(7670453);
    else
        b.ym2413(3579545);
    // The loop point follows the clock and mixer set-up, so a repeat replays just the notes; 60
    // minutes in is 180 passes.
    b.loopHere();
    for (int n = 0; n < 200; ++n) {
        // v stays within 100 to 499, so v >> 4 is at most 31 and v >> 8 at most 1, and neither
        // spills into neighbouring bits. For n = 0 and ch = 1, v is 153, sent to the SN76489 as 9
        // and 9 (9 * 16 + 9).
        for (int ch = 0; ch < 3; ++ch) {
            const int v = 100 + (n * 37 + ch * 53) % 400;
            if (c == "SN76489")
                b.psg(uint8_t(0x80 | ch << 5 | (v & 15))).psg(uint8_t(v >> 4)).psg(uint8_t(0x90 | ch << 5));
            else if (c == "AY-3-8910")
                b.ay(uint8_t(2 * ch), uint8_t(v)).ay(uint8_t(2 * ch + 1), uint8_t(v >> 8));
            else if (c == "YM2612") {
                // Key off first, so that the key on below starts a new note. The high pitch byte
                // precedes the low one because the chip latches it until the low byte arrives.
                b.opn2(0, 0x28, uint8_t(ch))
                    .opn2(0, uint8_t(0xA4 + ch), uint8_t(0x20 | (v >> 8)))
                    .opn2(0, uint8_t(0xA0 + ch), uint8_t(v));
                b.opn2(0, uint8_t(0xB0 + ch), 0x32).opn2(0, 0x28, uint8_t(0xF0 | ch));
            } else {
                // Key off, then instruments 1 to 15 in turn at full volume; the pitch and key on
                // follow.
                b.opll(uint8_t(0x20 + ch), 0).opll(uint8_t(0x30 + ch), uint8_t(0x10 * (1 + n % 15)));
                b.opll(uint8_t(0x10 + ch), uint8_t(v)).opll(uint8_t(0x20 + ch), uint8_t(0x30 | (v >> 8)));
            }
        }
        b.wait(4410);
    }
    return toQByteArray(b.end().build());
}

double seconds(const std::function<void()>& f)
{
    const auto begin = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

} // namespace

int main()
{
    std::printf("seek latency on the emulated device (s), muted skip | seek image built and loaded\n");
    for (const char* chip : { "SN76489", "AY-3-8910", "YM2612", "YM2413" }) {
        const QByteArray vgm = track(chip);
        std::printf("%-10s", chip);
        for (int minutes : { 1, 10, 60 }) {
            // Counted in stereo frames: one minute is 2646000. skip() below gets twice that, as it
            // counts left and right samples separately.
            const long target = long(minutes) * 60 * 44100;
            Music_Emu* emu = krell_new_emu(krell_vgm_type, 44100);
            emu->ignore_silence(true);
            const double skip = seconds([&] {
                Mem_File_Reader r(vgm.constData(), long(vgm.size()));
                emu->load(r);
                emu->start_track(0);
                emu->skip(target * 2);
            });
            // Building the image is timed together with loading it. s owns the bytes that r reads,
            // so it must outlive the reader.
            const double image = seconds([&] {
                const VGM::SeekResult s = VGM::seekImage(vgm, uint32_t(target));
                Mem_File_Reader r(s.image.constData(), long(s.image.size()));
                emu->load(r);
                emu->start_track(0);
            });
            krell_delete(emu);
            std::printf("  %2d min: %7.3f | %6.4f", minutes, skip, image);
        }
        std::printf("\n");
    }

    QDirIterator it(QStringLiteral(MARLINET_SOURCE_DIR "/../shared/vgm"), { QStringLiteral("*.vgm") },
        QDir::Files, QDirIterator::Subdirectories);
    std::vector<uint32_t> sizes;
    uint32_t largest = 0;
    uint64_t sum = 0;
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray vgm = f.readAll();
        // The header fields read below need at least this many bytes.
        if (vgm.size() < 0x40)
            continue;
        // Little-endian sample count of the track. Without the uchar casts a byte of 0x80 or more
        // could sign-extend and spoil the higher bits; 44 AC 00 00 gives 44100.
        const uint32_t total = uint32_t(uchar(vgm[0x18])) | uint32_t(uchar(vgm[0x19])) << 8
            | uint32_t(uchar(vgm[0x1A])) << 16 | uint32_t(uchar(vgm[0x1B])) << 24;
        const VGM::SeekResult s = VGM::seekImage(vgm, total / 2);
        if (!s.error.isEmpty())
            continue;
        sizes.push_back(s.stateBytes);
        sum += s.stateBytes;
        largest = std::max(largest, s.stateBytes);
    }
    // Also keeps the mean from dividing by zero when no file was usable.
    if (!sizes.empty())
        std::printf("seek images of %zu real files at half their length: state set-up (data block included) "
                    "mean %llu bytes, largest %u bytes\n",
            sizes.size(), (unsigned long long)(sum / sizes.size()), largest);
    return 0;
}
