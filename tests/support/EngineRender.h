// An image rendered straight through the engine, as the reference the device's output or a
// converted file is held against. Header only: it reports through the GoogleTest of the test
// program that includes it.
#ifndef MARLINET_TEST_ENGINE_RENDER_H
#define MARLINET_TEST_ENGINE_RENDER_H

#include "Data_Reader.h"
#include "Music_Emu.h"
#include "VgmBuilder.h"
#include "krell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vgmtest {

// `frames` stereo frames of track 0 at 44100 Hz, silence ignored, with the voices in the `mute`
// mask muted. An engine error is a test failure; what was rendered until then is kept.
inline std::vector<short> renderImage(const Bytes& image, long frames, int mute = 0)
{
    std::vector<short> out(size_t(frames) * 2);
    Music_Emu* emu = krell_new_emu(krell_vgm_type, 44100);
    if (!emu) {
        ADD_FAILURE() << "no engine";
        return out;
    }
    emu->ignore_silence(true);
    Mem_File_Reader in(image.data(), long(image.size()));
    krell_err_t err = emu->load(in);
    if (!err)
        err = emu->start_track(0);
    EXPECT_EQ(err, nullptr) << err;
    emu->mute_voices(mute);
    for (size_t at = 0; !err && at < out.size(); at += 2048)
        err = emu->play(long(std::min<size_t>(2048, out.size() - at)), out.data() + at);
    EXPECT_EQ(err, nullptr) << err;
    krell_delete(emu);
    return out;
}

} // namespace vgmtest

#endif
