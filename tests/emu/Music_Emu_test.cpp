// The sample loop of Music_Emu, driven by an emulator whose output is a scripted level over time.
#include "Music_Emu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The 1 is the track count a loaded file reports, and the first string comes back as the system
// name in track_info.
const krell_type_t_ script_type = { "Script System", 1, nullptr, nullptr, "SCR", 0 };

// Plays a constant level per segment (in samples); after the last segment it stays silent.
// Records how much it emulated, and how much of that with every voice muted.
class ScriptEmu : public Music_Emu {
public:
    struct Segment {
        long samples;
        short level;
    };

    ScriptEmu() { set_type(&script_type); }

    std::vector<Segment> script;
    long fail_at = -1;        // play_ fails once emulation reaches this sample
    bool fast_skip = false;   // skip_ only moves the position
    // Counted in play_ only, so a fast skip moves the position without showing up here.
    long emulated = 0;
    long emulated_muted = 0;
    int last_mask = 0;
    double last_tempo = 0;

    short level_at(long t) const
    {
        // Each segment's length is taken off t until t falls inside one. With 132300 silent
        // samples followed by 88200 at 1000, t = 132305 becomes 5 in the second segment and gives
        // 1000.
        for (const Segment& s : script) {
            if (t < s.samples)
                return s.level;
            t -= s.samples;
        }
        return 0;
    }

protected:
    krell_err_t load_mem_(const unsigned char* data, long size) override
    {
        // The size is checked before the comparison so that a shorter file is not read past its
        // end. Returning here, before set_voice_count, leaves the voice count at 0, which the
        // failed load in LoadStartAndTrackInformation expects.
        if (size >= 3 && !std::memcmp(data, "BAD", 3))
            return "Wrong file type for this emulator";
        set_voice_count(2);
        return nullptr;
    }
    krell_err_t track_info_(track_info_t* out, int) const override
    {
        copy_field_(out->song, "  Script  ");
        return nullptr;
    }
    krell_err_t set_sample_rate_(long) override { return nullptr; }
    void mute_voices_(int mask) override { last_mask = mask; }
    void set_tempo_(double t) override { last_tempo = t; }
    krell_err_t start_track_(int) override
    {
        pos_ = 0;
        return nullptr;
    }
    krell_err_t play_(long count, sample_t* out) override
    {
        // The whole block is refused if any part of it would pass fail_at, with nothing written
        // and the position unmoved. With fail_at at 3000 and blocks of 2048, the first block ends
        // at 2048 and succeeds, and the second would end at 4096 and fails.
        if (fail_at >= 0 && pos_ + count > fail_at)
            return "Emulation failed";
        for (long i = 0; i < count; ++i)
            out[i] = level_at(pos_ + i);
        pos_ += count;
        emulated += count;
        // All bits set is the mask of a fully muted stretch, which is how a long skip is
        // recognised.
        if (mute_mask() == -1)
            emulated_muted += count;
        return nullptr;
    }
    krell_err_t skip_(long count) override
    {
        // The base class skips by rendering through play_, so the counters see those samples.
        if (!fast_skip)
            return Music_Emu::skip_(count);
        pos_ += count;
        return nullptr;
    }

private:
    long pos_ = 0;
};

const long rate = 44100;
const long second = 2 * rate; // samples per second of stereo

struct Loaded {
    ScriptEmu emu;
    explicit Loaded(std::vector<ScriptEmu::Segment> script, bool ignore = false)
    {
        // EXPECT is used because the ASSERT macros cannot return from a constructor or from a
        // function with a result, such as play below. The rate is set before the load.
        EXPECT_EQ(nullptr, emu.set_sample_rate(rate));
        emu.script = std::move(script);
        emu.ignore_silence(ignore);
        const unsigned char file[4] = { 'S', 'C', 'R', 0 };
        Mem_File_Reader in(file, sizeof file);
        EXPECT_EQ(nullptr, emu.load(in));
    }
    std::vector<short> play(long count)
    {
        // Filled with 123 so that zeros in the result must have been written by the emulator.
        std::vector<short> out(static_cast<size_t>(count), 123);
        EXPECT_EQ(nullptr, emu.play(count, out.data()));
        return out;
    }
};

long first_loud(const std::vector<short>& v)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] > 8 || v[i] < -8)
            return static_cast<long>(i);
    return -1;
}

} // namespace

TEST(MusicEmu, LeadingSilenceIsSkippedUnlessSilenceIsIgnored)
{
    const long lead = second * 3 / 2; // 1.5 s
    {
        Loaded l({ { lead, 0 }, { second, 1000 } });
        ASSERT_EQ(nullptr, l.emu.start_track(0));
        long first = first_loud(l.play(4096));
        EXPECT_GE(first, 0);
        EXPECT_LT(first, 2048);
    }
    {
        Loaded l({ { lead, 0 }, { second, 1000 } }, true);
        ASSERT_EQ(nullptr, l.emu.start_track(0));
        EXPECT_EQ(0, l.emu.emulated); // nothing emulated ahead
        std::vector<short> out = l.play(lead + 1000);
        EXPECT_EQ(lead, first_loud(out));
        for (long i = 0; i < lead + 1000; ++i)
            ASSERT_EQ(l.emu.level_at(i), out[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(lead + 1000, l.emu.emulated); // no look-ahead
    }
}

TEST(MusicEmu, SixSecondsOfSilenceEndTheTrackUnlessSilenceIsIgnored)
{
    // With a look-ahead of 1 (as the VGM emulator uses) emulation runs just ahead of the listener.
    Loaded l({ { second / 2, 1000 } });
    l.emu.set_silence_lookahead(1);
    ASSERT_EQ(nullptr, l.emu.start_track(0));
    long played = 0;
    while (!l.emu.track_ended() && played < 20 * second) {
        l.play(1024);
        played += 1024;
    }
    ASSERT_TRUE(l.emu.track_ended());
    // Half a second of sound and six of silence make 573300 samples; the end may fall less than
    // 8192 samples to either side.
    EXPECT_GT(played, second / 2 + 6 * second - 4096 * 2);
    EXPECT_LT(played, second / 2 + 6 * second + 4096 * 2);
    // After the end: zeros, success, and the position keeps moving.
    std::vector<short> after = l.play(512);
    EXPECT_EQ(-1, first_loud(after));
    EXPECT_EQ(std::vector<short>(512, 0), after);

    Loaded ignoring({ { second / 2, 1000 } }, true);
    ASSERT_EQ(nullptr, ignoring.emu.start_track(0));
    for (long t = 0; t < 10 * second; t += 4096)
        ignoring.play(4096);
    EXPECT_FALSE(ignoring.emu.track_ended());
}

TEST(MusicEmu, LongSkipRunsMutedUntil15000SamplesRemainAndKeepsTheMask)
{
    Loaded l({ { 100 * second, 1000 } }, true);
    l.emu.mute_voices(0x5);
    ASSERT_EQ(nullptr, l.emu.start_track(0));

    ASSERT_EQ(nullptr, l.emu.skip(0));
    EXPECT_EQ(0, l.emu.emulated);

    ASSERT_EQ(nullptr, l.emu.skip(100000));
    EXPECT_EQ(100000, l.emu.emulated);
    // After 41 muted blocks 16032 samples remain, still more than 15000, so a 42nd runs and leaves
    // 13984 to be rendered with the caller's mask.
    EXPECT_EQ(86016, l.emu.emulated_muted); // 42 blocks of 2048
    EXPECT_EQ(0x5, l.emu.mute_mask());
    EXPECT_EQ(0x5, l.emu.last_mask);
    // Playback continues where the skip ended.
    std::vector<short> out = l.play(2);
    EXPECT_EQ(1000, out[0]);

    Loaded short_skip({ { 100 * second, 1000 } }, true);
    ASSERT_EQ(nullptr, short_skip.emu.start_track(0));
    ASSERT_EQ(nullptr, short_skip.emu.skip(30000));
    EXPECT_EQ(30000, short_skip.emu.emulated);
    // A skip of 30000 is still short enough to run without muting at all.
    EXPECT_EQ(0, short_skip.emu.emulated_muted);
}

TEST(MusicEmu, EmulationErrorBecomesTheWarningAndTheRestIsSilence)
{
    Loaded l({ { 100 * second, 1000 } }, true);
    l.emu.fail_at = 3000;
    ASSERT_EQ(nullptr, l.emu.start_track(0));
    std::vector<short> out = l.play(2048);
    EXPECT_EQ(1000, out[0]);
    out = l.play(2048);
    // Samples 2048 to 2999 lie before the failure point but belong to the failed block, so they
    // are silent too.
    EXPECT_EQ(std::vector<short>(2048, 0), out);
    EXPECT_TRUE(l.emu.track_ended());
    EXPECT_STREQ("Emulation failed", l.emu.warning());
    EXPECT_EQ(nullptr, l.emu.warning()); // reading clears it

    // Errors while skipping end emulation the same way; skip itself succeeds.
    Loaded s({ { 100 * second, 1000 } }, true);
    s.emu.fail_at = 3000;
    ASSERT_EQ(nullptr, s.emu.start_track(0));
    EXPECT_EQ(nullptr, s.emu.skip(10000));
    EXPECT_TRUE(s.emu.track_ended());
    EXPECT_STREQ("Emulation failed", s.emu.warning());
}

TEST(MusicEmu, FadeHalvesTheGainEvery512SamplesAndEndsTheTrack)
{
    Loaded l({ { 0x7FFFFFFF, 16384 } }, true);
    // Reaching sample 0x40000000 by rendering would take far too long, so the skip only moves the
    // position.
    l.emu.fast_skip = true;
    ASSERT_EQ(nullptr, l.emu.start_track(0));
    // The test asks for no fade, so this is where the emulator starts one by itself.
    const long fade_start = 0x40000000;
    ASSERT_EQ(nullptr, l.emu.skip(fade_start + 2));
    std::vector<short> out = l.play(512 * 12);
    EXPECT_EQ(16384, out[0]);
    EXPECT_EQ(8192, out[512]);
    EXPECT_EQ(4096, out[1024]);
    // Eight halvings bring 16384 down to 64, a gain of exactly 1/256; the next block is the first
    // below that limit.
    EXPECT_EQ(64, out[512 * 8]);
    EXPECT_TRUE(l.emu.track_ended()); // the gain fell below 1/256
    EXPECT_EQ(std::vector<short>(64, 0), l.play(64));
}

TEST(MusicEmu, LoadStartAndTrackInformation)
{
    ScriptEmu emu;
    ASSERT_EQ(nullptr, emu.set_sample_rate(rate));
    emu.mute_voices(0x2);
    emu.set_tempo(10.0);
    // Tempos out of range are clamped, here to 4.0 and below to 0.02.
    EXPECT_EQ(4.0, emu.tempo());
    emu.set_tempo(0.0);
    EXPECT_EQ(0.02, emu.tempo());

    // A failed load leaves the emulator unloaded.
    const unsigned char bad[] = { 'B', 'A', 'D' };
    Mem_File_Reader bad_in(bad, sizeof bad);
    EXPECT_STREQ("Wrong file type for this emulator", emu.load(bad_in));
    EXPECT_EQ(0, emu.track_count());
    EXPECT_EQ(0, emu.voice_count());
    EXPECT_STREQ("Invalid track", emu.start_track(0));

    const unsigned char good[] = { 'S', 'C', 'R' };
    Mem_File_Reader in(good, sizeof good);
    // Cleared so that the values checked below can only come from the load.
    emu.last_mask = 0;
    emu.last_tempo = 0;
    ASSERT_EQ(nullptr, emu.load(in));
    EXPECT_EQ(1, emu.track_count()); // from the type record
    EXPECT_EQ(0x2, emu.last_mask);   // mask and tempo applied again after the load
    EXPECT_EQ(0.02, emu.last_tempo);
    EXPECT_STREQ("Invalid track", emu.start_track(1));
    EXPECT_STREQ("Invalid track", emu.start_track(-1));
    EXPECT_EQ(-1, emu.current_track());
    ASSERT_EQ(nullptr, emu.start_track(0));

    track_info_t info;
    ASSERT_EQ(nullptr, emu.track_info(&info));
    EXPECT_EQ(1, info.track_count);
    // Lengths and texts that track_info_ does not fill in are preset: -1 for a length, empty for a
    // text.
    EXPECT_EQ(-1, info.length);
    EXPECT_EQ(-1, info.intro_length);
    EXPECT_EQ(-1, info.loop_length);
    EXPECT_STREQ("Script System", info.system);
    EXPECT_STREQ("Script", info.song);
    EXPECT_STREQ("", info.game);
    EXPECT_STREQ("Invalid track", emu.track_info(&info, 1));
}

// A reader that fails.
class BrokenReader : public Data_Reader {
public:
    long read_avail(void*, long) override { return -1; }
    long remain() const override { return 10; }
};

TEST(MusicEmu, ReaderErrorsArePassedOnByLoad)
{
    ScriptEmu emu;
    ASSERT_EQ(nullptr, emu.set_sample_rate(rate));
    BrokenReader broken;
    EXPECT_STREQ("Read error", emu.load(broken));
    EXPECT_EQ(0, emu.track_count());
}

TEST(KrellFile, CopyFieldTrimsAndDropsPlaceholders)
{
    struct Case {
        const char* in;
        const char* expected;
    };
    // Null and empty input leave the field as it was, while a placeholder empties it. The last row
    // keeps the byte 0xE9, which is negative where char is signed and must not be trimmed as a
    // control character.
    const Case cases[] = {
        { nullptr, "old" },
        { "", "old" },
        { "Title", "Title" },
        { " \t\x01Title \r\n", "Title" },
        { "?", "" },
        { "<?>", "" },
        { "< ? >", "" },
        { "  < ? >  ", "" },
        { "??", "??" },
        { "Caf\xE9", "Caf\xE9" },
    };
    for (const Case& c : cases) {
        char field[256] = "old";
        Krell_File::copy_field_(field, c.in);
        EXPECT_STREQ(c.expected, field) << (c.in ? c.in : "(null)");
    }
    std::string long_text(300, 'x');
    char field[256];
    Krell_File::copy_field_(field, long_text.c_str());
    // 300 characters are cut to 255, which leaves the last byte of the field for the terminator.
    EXPECT_EQ(255u, std::strlen(field));
}
