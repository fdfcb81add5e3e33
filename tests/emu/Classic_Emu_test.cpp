// Classic_Emu through the engine's entry points, with a one-square fixture.
#include "Classic_Emu.h"
#include "SquareEmu.h"
#include "krell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

struct EmuDeleter {
    void operator()(Music_Emu* e) const { krell_delete(e); }
};

// The square file: half period 500 clocks at 1 MHz, i.e. 1000 Hz.
const unsigned char square_file[] = { 'S', 'Q', 'R', 0xF4, 0x01, 100 };

std::vector<short> render(Music_Emu* emu, long count)
{
    std::vector<short> out(static_cast<size_t>(count));
    EXPECT_EQ(nullptr, emu->play(count, out.data()));
    return out;
}

// Rising zero crossings of the left channel.
int rising_crossings(const std::vector<short>& v)
{
    int n = 0;
    for (size_t i = 2; i < v.size(); i += 2)
        if (v[i - 2] < 0 && v[i] >= 0)
            ++n;
    return n;
}

long peak(const std::vector<short>& v)
{
    long p = 0;
    for (short s : v)
        p = std::max(p, std::labs(s));
    return p;
}

} // namespace

TEST(KrellEntryPoints, NullTypeGivesNullAndDeleteAcceptsNull)
{
    EXPECT_EQ(nullptr, krell_new_emu(nullptr, 44100));
    krell_delete(nullptr);
    EXPECT_EQ(nullptr, krell_new_emu(SquareEmu::type_record(), 0));
    EXPECT_EQ(nullptr, krell_new_emu(SquareEmu::type_record(), -1)); // no information reader
}

TEST(ClassicEmu, RendersTheVoiceThroughTheChannelBufferAndMutesIt)
{
    std::unique_ptr<Music_Emu, EmuDeleter> emu(krell_new_emu(SquareEmu::type_record(), 44100));
    ASSERT_TRUE(emu);
    EXPECT_EQ(44100, emu->sample_rate());
    emu->ignore_silence(true);
    Mem_File_Reader in(square_file, sizeof square_file);
    ASSERT_EQ(nullptr, emu->load(in));
    ASSERT_EQ(nullptr, emu->start_track(0));
    EXPECT_EQ(1, emu->voice_count());

    // One second: 1000 cycles, left and right equal (only the centre buffer is written).
    std::vector<short> out = render(emu.get(), 88200);
    EXPECT_NEAR(1000, rising_crossings(out), 2);
    for (size_t i = 0; i < out.size(); i += 2)
        ASSERT_EQ(out[i], out[i + 1]);
    EXPECT_GT(peak(out), 5000);

    emu->mute_voices(1);
    render(emu.get(), 8820); // what was already buffered
    EXPECT_LT(peak(render(emu.get(), 8820)), 200);
    emu->mute_voices(0);
    render(emu.get(), 8820);
    EXPECT_GT(peak(render(emu.get(), 8820)), 5000);

    // A new track starts from a cleared buffer.
    ASSERT_EQ(nullptr, emu->start_track(0));
    EXPECT_NEAR(100, rising_crossings(render(emu.get(), 8820)), 2);
}

TEST(ClassicEmu, EqualizerReachesTheSynthesisAndIsKeptAcrossLoads)
{
    std::unique_ptr<Music_Emu, EmuDeleter> emu(krell_new_emu(SquareEmu::type_record(), 44100));
    ASSERT_TRUE(emu);
    auto* square = static_cast<SquareEmu*>(emu.get());
    krell_equalizer_t eq = emu->equalizer();
    EXPECT_EQ(-1.0, eq.treble);
    EXPECT_EQ(60.0, eq.bass);
    eq.treble = -20.0;
    eq.bass = 3;
    emu->set_equalizer(eq);
    EXPECT_EQ(-20.0, square->last_treble);
    square->last_treble = 0;
    Mem_File_Reader in(square_file, sizeof square_file);
    ASSERT_EQ(nullptr, emu->load(in));
    EXPECT_EQ(-20.0, square->last_treble);
    EXPECT_EQ(3.0, emu->equalizer().bass);
}
