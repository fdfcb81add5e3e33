// A render pinned by a hash of its samples: any change to what the engine renders, down to one bit
// of one sample, changes the hash. The engine is set up as marlinet-render sets it up (44100 Hz,
// silence ignored, bass and treble at 0) and fed the image as it is. Header only: it reports
// through the GoogleTest of the test program that includes it.
//
// To see the hashes of the current build (for a deliberate change of the sound), run the test
// with MARLINET_PRINT_RENDER_HASHES=1.
#ifndef MARLINET_TEST_RENDER_HASH_H
#define MARLINET_TEST_RENDER_HASH_H

#include "Data_Reader.h"
#include "Music_Emu.h"
#include "VgmBuilder.h"
#include "krell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vgmtest {

// How much of an image to render: skip `skipSeconds` first (the player's seek), mute `muteMask`.
struct Take {
    double seconds = 8;
    double skipSeconds = 0;
    int muteMask = 0;
};

// What one render did: the hash of its samples, or the engine's refusal.
struct Rendered {
    std::string error;
    uint64_t hash = 0;
};

// FNV-1a over the samples as little-endian 16-bit values, as the WAV file holds them.
inline void hashSamples(uint64_t& h, const short* s, long count)
{
    for (long i = 0; i < count; ++i) {
        const uint16_t v = static_cast<uint16_t>(s[i]);
        for (int b = 0; b < 2; ++b) {
            h ^= static_cast<uint8_t>(v >> (8 * b));
            h *= 0x100000001B3ull;
        }
    }
}

inline Rendered renderHash(const Bytes& image, const Take& take)
{
    const int rate = 44100;
    const long blockSamples = 2048 * 2; // the renderer's block: 2048 stereo frames
    struct EmuDeleter {
        void operator()(Music_Emu* e) const { krell_delete(e); }
    };
    Rendered r;
    std::unique_ptr<Music_Emu, EmuDeleter> emu(krell_new_emu(krell_vgm_type, rate));
    if (!emu) {
        r.error = "no engine";
        return r;
    }
    emu->ignore_silence(true);
    Mem_File_Reader in(image.data(), static_cast<long>(image.size()));
    if (krell_err_t err = emu->load(in)) {
        r.error = err;
        return r;
    }
    if (krell_err_t err = emu->start_track(0)) {
        r.error = err;
        return r;
    }
    // marlinet-render's equalizer with bass and treble at 0: bass cut-off 92 Hz, treble 0 dB.
    krell_equalizer_t eq = emu->equalizer();
    eq.treble = 0;
    eq.bass = 92;
    emu->set_equalizer(eq);
    emu->mute_voices(take.muteMask);
    if (take.skipSeconds > 0)
        emu->skip(static_cast<long>(take.skipSeconds * rate) * 2);

    std::vector<short> block(static_cast<size_t>(blockSamples));
    uint64_t h = 0xCBF29CE484222325ull;
    for (long left = static_cast<long>(take.seconds * rate) * 2; left > 0;) {
        const long n = std::min(left, blockSamples);
        if (krell_err_t err = emu->play(n, block.data())) {
            r.error = err;
            return r;
        }
        hashSamples(h, block.data(), n);
        left -= n;
    }
    r.hash = h;
    return r;
}

inline std::string describe(const Rendered& r)
{
    if (!r.error.empty())
        return "refused: " + r.error;
    char text[32];
    std::snprintf(text, sizeof text, "%016" PRIx64, r.hash);
    return text;
}

inline bool printRenderHashesWanted()
{
    const char* v = std::getenv("MARLINET_PRINT_RENDER_HASHES");
    return v && *v && std::string(v) != "0";
}

// Checks one render against its pinned description (a hash, or "refused: " and the error).
inline void expectPinned(const std::string& name, const Bytes& image, const Take& take,
    const std::map<std::string, std::string>& pins)
{
    const std::string got = describe(renderHash(image, take));
    if (printRenderHashesWanted())
        std::printf("    { \"%s\", \"%s\" },\n", name.c_str(), got.c_str());
    const auto pin = pins.find(name);
    if (pin == pins.end()) {
        ADD_FAILURE() << name << " has no pinned hash; it renders as " << got;
        return;
    }
    EXPECT_EQ(pin->second, got) << name;
}

} // namespace vgmtest

#endif
