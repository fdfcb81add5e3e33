// The VGM emulator: loading and header checks, chip selection, track information, the command
// interpreter with the device's PCM commands, and bad input that must end in silence or an error.
#include "Analysis.h"
#include "Vgm_Emu.h"
#include "VgmBuilder.h"
#include "krell.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

using vgmtest::Bytes;
using vgmtest::VgmBuilder;

namespace {

// Opens the interpreter's state to the tests.
class VgmProbe : public Vgm_Emu {
public:
    using Vgm_Emu_Impl::pcm_read;
    int dac() const { return dac_amp; }
    long position() const { return pos - file_begin; }
    bool at_end() const { return pos >= data_end; }
    bool ym2612_on() const { return ym2612.enabled(); }
    bool ym2413_on() const { return ym2413.enabled(); }
    long psg_clock() const { return blip_buf.clock_rate(); }
    int blip_factor() const { return blip_time_factor; }
    int fm_factor() const { return fm_time_factor; }
    long ticks_per_second() const { return vgm_rate; }
    std::uint32_t burst_left() const { return burst_count - burst_done; }
    // Runs the stream for some ticks outside a frame; only for streams without chip writes.
    void run(int ticks) { run_commands(ticks); }
};

struct ProbeDeleter {
    void operator()(Music_Emu* e) const { krell_delete(e); }
};

Music_Emu* new_probe() { return new VgmProbe; }
const krell_type_t_ probe_type = { "Sega SMS/Genesis", 1, &new_probe, nullptr, "VGM", krell_flag_effects_buffer };

using Probe = std::unique_ptr<VgmProbe, ProbeDeleter>;

Probe make_probe()
{
    Probe p(static_cast<VgmProbe*>(krell_new_emu(&probe_type, 44100)));
    EXPECT_TRUE(p);
    return p;
}

krell_err_t load(Music_Emu* emu, const Bytes& file)
{
    Mem_File_Reader in(file.data(), static_cast<long>(file.size()));
    return emu->load(in);
}

// Loads, starts track 0 (silence passed through, as the player does).
Probe started(const Bytes& file)
{
    Probe p = make_probe();
    p->ignore_silence(true);
    EXPECT_EQ(nullptr, load(p.get(), file));
    EXPECT_EQ(nullptr, p->start_track(0));
    return p;
}

std::vector<int16_t> render(Music_Emu* emu, long frames)
{
    std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
    for (long done = 0; done < frames * 2;) {
        long n = std::min(frames * 2 - done, 4096L);
        EXPECT_EQ(nullptr, emu->play(n, out.data() + done));
        done += n;
    }
    return out;
}

std::vector<int16_t> left(const std::vector<int16_t>& v) { return analysis::channel(v, 2, 0); }

// SN76489 tone on channel 0 at full volume: tone value n sounds at clock / (32 n).
VgmBuilder& psg_tone(VgmBuilder& b, int n)
{
    return b.psg(0x80 | (n & 15)).psg((n >> 4) & 0x3F).psg(0x90);
}

const uint32_t ym2612_clock = 7670453;
const uint32_t ym2413_clock = 3579545;

} // namespace

TEST(VgmLoad, FilesWithoutAHeaderAreRefusedAndA65ByteFilePlaysSilence)
{
    Probe emu = make_probe();
    Bytes header64 = VgmBuilder().dataStart(0x40).build();
    ASSERT_EQ(64u, header64.size());
    EXPECT_STREQ("Wrong file type for this emulator", load(emu.get(), header64));
    EXPECT_EQ(0, emu->track_count());

    Bytes not_vgm = VgmBuilder().dataStart(0x40).end().build();
    not_vgm[0] = 'X';
    EXPECT_STREQ("Wrong file type for this emulator", load(emu.get(), not_vgm));
    EXPECT_STREQ("Wrong file type for this emulator", load(emu.get(), Bytes()));

    Bytes file65 = VgmBuilder().dataStart(0x40).end().build();
    ASSERT_EQ(65u, file65.size());
    ASSERT_EQ(nullptr, load(emu.get(), file65));
    EXPECT_EQ(1, emu->track_count());
    emu->ignore_silence(true);
    ASSERT_EQ(nullptr, emu->start_track(0));
    EXPECT_TRUE(analysis::isFlat(render(emu.get(), 44100)));
    EXPECT_STREQ("Invalid track", emu->start_track(1));
}

TEST(VgmLoad, ChoosesTheFmChipFromTheHeader)
{
    struct Case {
        const char* name;
        VgmBuilder file;
        bool ym2612, ym2413;
    };
    std::vector<Case> cases = {
        { "PSG only", VgmBuilder().end(), false, false },
        { "YM2612 wins over YM2413", VgmBuilder().ym2612(ym2612_clock).ym2413(ym2413_clock).end(), true, false },
        { "YM2413", VgmBuilder().ym2413(ym2413_clock).end(), false, true },
        { "old header, first FM command 52", VgmBuilder().version(0x101).dataStart(0x40).ym2413(ym2612_clock)
            .psg(0x9F).wait(10).dataBlock({ 1, 2, 3 }).opn2(0, 0x28, 0).opll(0x30, 0).end(), true, false },
        { "old header, first FM command 51", VgmBuilder().version(0x101).dataStart(0x40).ym2413(ym2413_clock)
            .wait(100).opll(0x30, 0).opn2(0, 0x28, 0).end(), false, true },
        { "old header, first FM command 54", VgmBuilder().version(0x101).dataStart(0x40).ym2413(ym2413_clock)
            .raw({ 0x54, 0, 0 }).opll(0x30, 0).end(), false, false },
        { "old header, no FM command", VgmBuilder().version(0x101).dataStart(0x40).ym2413(ym2413_clock)
            .wait(100).end().opn2(0, 0x28, 0), false, true },
        { "new header is not scanned", VgmBuilder().version(0x110).ym2413(ym2413_clock).opn2(0, 0x28, 0).end(),
            false, true },
    };
    for (Case& c : cases) {
        Probe emu = make_probe();
        ASSERT_EQ(nullptr, load(emu.get(), c.file.build())) << c.name;
        EXPECT_EQ(c.ym2612, emu->ym2612_on()) << c.name;
        EXPECT_EQ(c.ym2413, emu->ym2413_on()) << c.name;
        bool fm = c.ym2612 || c.ym2413;
        ASSERT_EQ(fm ? 8 : 4, emu->voice_count()) << c.name;
        EXPECT_STREQ(fm ? "FM 1" : "Square 1", emu->voice_names()[0]) << c.name;
        EXPECT_STREQ(fm ? "PSG" : "Noise", emu->voice_names()[emu->voice_count() - 1]) << c.name;
    }
}

TEST(VgmLoad, RatesAndTimeFactors)
{
    Probe emu = make_probe();
    ASSERT_EQ(nullptr, load(emu.get(), VgmBuilder().sn76489(0).end().build()));
    EXPECT_EQ(3579545, emu->psg_clock());
    EXPECT_EQ(44100, emu->ticks_per_second());
    EXPECT_EQ(332467, emu->blip_factor());
    EXPECT_EQ(6146, emu->fm_factor());
    emu->set_tempo(2.0);
    EXPECT_EQ(88200, emu->ticks_per_second());
    EXPECT_EQ(166234, emu->blip_factor());
    EXPECT_EQ(3074, emu->fm_factor());
    emu->set_tempo(1.0);
    // The dual-chip flag of a clock field is not part of the clock.
    ASSERT_EQ(nullptr, load(emu.get(), VgmBuilder().sn76489(0x80000000u | 4000000).end().build()));
    EXPECT_EQ(4000000, emu->psg_clock());
}

TEST(VgmLoad, CommandDataStartsWhereTheVersionSays)
{
    struct Case {
        uint32_t version, data_offset;
        long start;
    };
    const Case cases[] = {
        { 0x150, 0x0C, 0x40 },
        { 0x150, 0x4C, 0x80 },
        { 0x150, 0, 0x40 },
        { 0x101, 0x4C, 0x40 },
        { 0x14F, 0x4C, 0x40 },
        { 0x150, 0x7FFFFFF0, -1 }, // past the end: nothing to play
    };
    for (const Case& c : cases) {
        Bytes file = VgmBuilder().version(c.version).wait(1000).end().wait(1000).build();
        file[0x34] = static_cast<uint8_t>(c.data_offset);
        file[0x35] = static_cast<uint8_t>(c.data_offset >> 8);
        file[0x36] = static_cast<uint8_t>(c.data_offset >> 16);
        file[0x37] = static_cast<uint8_t>(c.data_offset >> 24);
        Probe emu = started(file);
        EXPECT_EQ(c.start < 0 ? static_cast<long>(file.size()) : c.start, emu->position()) << std::hex << c.version;
        render(emu.get(), 4410); // no crash whatever the start
    }
}

TEST(VgmTrackInfo, LengthsFromTheHeader)
{
    struct Case {
        uint32_t total, loop_samples;
        bool loops;
        long length, intro, loop;
    };
    const Case cases[] = {
        { 441000, 0, false, 10000, 10000, 0 },
        { 441000, 220500, true, -1, 5000, 5000 },
        { 441000, 220500, false, 10000, 10000, 0 }, // loop samples without a loop offset
        { 0, 0, false, -1, -1, -1 },
        { 0xFFFFFFFF, 0, false, 97391548, 97391548, 0 }, // computed without 32-bit overflow
        { 44100, 88200, true, -1, -1000, 2000 },         // a loop longer than the track
    };
    for (const Case& c : cases) {
        VgmBuilder b;
        b.wait(100);
        if (c.loops)
            b.loopHere();
        b.wait(100).end().totalSamples(c.total).loopSamples(c.loop_samples);
        Probe emu = make_probe();
        ASSERT_EQ(nullptr, load(emu.get(), b.build()));
        track_info_t info;
        ASSERT_EQ(nullptr, emu->track_info(&info, 0));
        EXPECT_EQ(c.length, info.length) << c.total;
        EXPECT_EQ(c.intro, info.intro_length) << c.total;
        EXPECT_EQ(c.loop, info.loop_length) << c.total;
    }
}

TEST(VgmTrackInfo, Gd3TextsInTheirFieldsWithoutJapanese)
{
    vgmtest::Gd3Tag tag;
    tag.titleEn = u"Aquatic Ruin";
    tag.titleJp = u"\u6c34";
    tag.gameEn = u"Hedgehog";
    tag.gameJp = u"\u30bd";
    tag.systemEn = u"Mega Drive";
    tag.systemJp = u"\u30e1";
    tag.authorEn = u"Composer \u00e9\u4e00";
    tag.authorJp = u"\u4f5c";
    tag.date = u"1992";
    tag.ripper = u"Ripper";
    tag.notes = u"< ? >";
    Probe emu = make_probe();
    ASSERT_EQ(nullptr, load(emu.get(), VgmBuilder().wait(10).end().gd3(tag).build()));
    track_info_t info;
    ASSERT_EQ(nullptr, emu->track_info(&info, 0));
    EXPECT_STREQ("Aquatic Ruin", info.song);
    EXPECT_STREQ("Hedgehog", info.game);
    EXPECT_STREQ("Mega Drive", info.system);
    EXPECT_STREQ("Composer \xE9?", info.author);
    EXPECT_STREQ("1992", info.copyright);
    EXPECT_STREQ("Ripper", info.dumper);
    EXPECT_STREQ("", info.comment);

    // No tag, an empty system string, or a tag that does not fit: the type's system name stays.
    vgmtest::Gd3Tag partial;
    partial.titleEn = u"Only a title";
    ASSERT_EQ(nullptr, load(emu.get(), VgmBuilder().wait(10).end().gd3(partial).build()));
    ASSERT_EQ(nullptr, emu->track_info(&info, 0));
    EXPECT_STREQ("Sega SMS/Genesis", info.system);
    EXPECT_STREQ("Only a title", info.song);

    const uint32_t bad_offsets[] = { 0, 0x7FFFFFFF, 0xFFFFFFF0 };
    for (uint32_t offset : bad_offsets) {
        ASSERT_EQ(nullptr, load(emu.get(), VgmBuilder().wait(10).end().gd3(tag).set32(0x14, offset).build()));
        ASSERT_EQ(nullptr, emu->track_info(&info, 0));
        EXPECT_STREQ("Sega SMS/Genesis", info.system);
        EXPECT_STREQ("", info.song);
    }
    Bytes lying_size = VgmBuilder().wait(10).end().gd3(tag).build();
    size_t gd3 = 0x14 + vgmtest::le32(lying_size, 0x14);
    lying_size[gd3 + 9] = 0x10; // data size far beyond the file
    ASSERT_EQ(nullptr, load(emu.get(), lying_size));
    ASSERT_EQ(nullptr, emu->track_info(&info, 0));
    EXPECT_STREQ("", info.song);

    // A tag cut off inside its last string loses that string's last character.
    Bytes cut = VgmBuilder().wait(10).end().gd3(partial).build();
    cut.resize(cut.size() - 2 * 10 - 2); // the ten empty strings after the title and its terminator
    gd3 = 0x14 + vgmtest::le32(cut, 0x14);
    uint32_t data_size = static_cast<uint32_t>(cut.size() - gd3 - 12);
    for (int i = 0; i < 4; ++i)
        cut[gd3 + 8 + i] = static_cast<uint8_t>(data_size >> (8 * i));
    ASSERT_EQ(nullptr, load(emu.get(), cut));
    ASSERT_EQ(nullptr, emu->track_info(&info, 0));
    EXPECT_STREQ("Only a titl", info.song);

    // A long title cut off the same way keeps 255 characters: the lost one is its last, not the
    // 255th.
    vgmtest::Gd3Tag long_title;
    long_title.titleEn = std::u16string(300, u'x');
    Bytes long_cut = VgmBuilder().wait(10).end().gd3(long_title).build();
    long_cut.resize(long_cut.size() - 2 * 10 - 2);
    gd3 = 0x14 + vgmtest::le32(long_cut, 0x14);
    data_size = static_cast<uint32_t>(long_cut.size() - gd3 - 12);
    for (int i = 0; i < 4; ++i)
        long_cut[gd3 + 8 + i] = static_cast<uint8_t>(data_size >> (8 * i));
    ASSERT_EQ(nullptr, load(emu.get(), long_cut));
    ASSERT_EQ(nullptr, emu->track_info(&info, 0));
    EXPECT_EQ(std::string(255, 'x'), info.song);
}

TEST(VgmCommands, PcmChannelsMixLengthShiftAndClamp)
{
    const Bytes bank = { 0x00, 0x40, 0x80, 0xFF };
    {
        Probe emu = started(VgmBuilder().dataBlock(bank).pcmLength(0, 4).pcmOffset(0, 0).wait(10).end().build());
        emu->run(20);
        int expected[] = { 0, 64, 128, 255, 128, 128 };
        for (int e : expected)
            EXPECT_EQ(e, emu->pcm_read());
    }
    {
        // The length stops the channel inside a longer bank, counted from the start offset; a
        // later offset keeps the length.
        Probe emu = started(VgmBuilder().dataBlock({ 0x00, 0x40, 0x80, 0xFF, 0xC0, 0x20 }).pcmLength(0, 2)
                                .pcmOffset(0, 1).wait(1).pcmOffset(0, 3).wait(1).end().build());
        emu->run(1);
        for (int e : { 64, 128, 128 })
            EXPECT_EQ(e, emu->pcm_read());
        emu->run(1);
        for (int e : { 255, 192, 128 })
            EXPECT_EQ(e, emu->pcm_read());
    }
    {
        // Shift 1 halves the deviation from 128; two loud channels clamp.
        Probe emu = started(VgmBuilder().dataBlock(bank).pcmOffset(0, 3).pcmShift(0, 1).wait(1)
                                .pcmOffset(1, 3).pcmOffset(2, 3).pcmShift(1, 0).wait(1).end().build());
        emu->run(1);
        EXPECT_EQ(128 + 63, emu->pcm_read());
        emu->run(1);
        EXPECT_EQ(255, emu->pcm_read()); // 0xFF once more from channel 0 is beyond the bank: stopped
    }
    {
        // Channels 4..15 do not exist; their commands are skipped whole.
        Probe emu = started(VgmBuilder().dataBlock(bank).pcmOffset(4, 3).pcmLength(15, 1).pcmShift(9, 1)
                                .raw({ 0x52, 0x2A, 0x55 }).wait(1).end().build());
        emu->run(1);
        EXPECT_EQ(128, emu->pcm_read());
        EXPECT_EQ(0x55, emu->dac());
        EXPECT_EQ(nullptr, emu->warning());
    }
    {
        // Offsets outside the bank, the stop offset, and a bank replaced under a playing channel.
        Probe emu = started(VgmBuilder().dataBlock(bank).pcmOffset(0, 4).wait(1).pcmOffset(0, 1).wait(1)
                                .pcmOffset(0, 0xFFFFFFFF).wait(1).pcmOffset(0, 2).wait(1)
                                .dataBlock({ 0x10 }).wait(1).end().build());
        emu->run(1);
        EXPECT_EQ(128, emu->pcm_read());
        emu->run(1);
        EXPECT_EQ(64, emu->pcm_read());
        emu->run(1);
        EXPECT_EQ(128, emu->pcm_read());
        emu->run(1);
        EXPECT_EQ(128, emu->pcm_read()); // offset 2 holds 0x80
        emu->run(1);
        EXPECT_EQ(128, emu->pcm_read()); // the new bank stopped the channel
    }
}

TEST(VgmCommands, BurstsContinueAcrossFramesBeforeTheNextCommand)
{
    Bytes samples;
    for (int i = 1; i <= 100; ++i)
        samples.push_back(static_cast<uint8_t>(i));
    Probe emu = started(VgmBuilder().inlineBurst(samples).raw({ 0x52, 0x2A, 0xEE }).wait(10).end().build());
    emu->run(50);
    EXPECT_EQ(25, emu->dac()); // one byte every 2 ticks
    EXPECT_EQ(75u, emu->burst_left());
    emu->run(10);
    EXPECT_EQ(30, emu->dac());
    emu->run(140);
    EXPECT_EQ(100, emu->dac());
    emu->run(1);
    EXPECT_EQ(0xEE, emu->dac());

    // A burst from the channels plays one mixed sample per tick.
    Probe ch = started(VgmBuilder().dataBlock({ 10, 20, 30, 40 }).pcmOffset(0, 0).pcmBurst(3).wait(5).end().build());
    ch->run(2);
    EXPECT_EQ(20, ch->dac());
    ch->run(2);
    EXPECT_EQ(30, ch->dac());
    EXPECT_EQ(0u, ch->burst_left());

    // Burst counts are signed 32-bit: one with the top bit set plays nothing and the next command
    // follows at once.
    Probe neg = started(VgmBuilder().dataBlock({ 10, 20 }).pcmOffset(0, 0).pcmBurst(0x80000000u)
                            .raw({ 0x52, 0x2A, 0x42 }).wait(5).end().build());
    neg->run(1);
    EXPECT_EQ(0x42, neg->dac());
    EXPECT_EQ(0u, neg->burst_left());
}

TEST(VgmCommands, WaitsEndAndLoop)
{
    // Each wait command lasts exactly its ticks: the end command after it runs at the next tick,
    // not one earlier; without a loop the stream then stops for good.
    struct Wait {
        Bytes command;
        int ticks;
    };
    const Wait waits[] = {
        { { 0x70 }, 1 }, { { 0x7F }, 16 }, { { 0x62 }, 735 }, { { 0x63 }, 882 }, { { 0x61, 0xE8, 0x03 }, 1000 },
    };
    for (const Wait& w : waits) {
        SCOPED_TRACE(w.ticks);
        Probe emu = started(VgmBuilder().raw(w.command).end().build());
        emu->run(w.ticks);
        EXPECT_FALSE(emu->at_end());
        emu->run(1);
        EXPECT_TRUE(emu->at_end());
        emu->run(735);
        EXPECT_TRUE(emu->at_end());
    }
    {
        Probe emu = started(VgmBuilder().wait(100).loopHere().wait(882).end().build());
        long loop_start = 0x80 + 3; // after the 0x61 wait
        for (int i = 0; i < 50; ++i)
            emu->run(1000);
        EXPECT_GE(emu->position(), loop_start);
        EXPECT_FALSE(emu->at_end());
    }
    {
        // A loop start before the command data is taken as it stands: here the last header bytes
        // hold a DAC write and a 735-tick wait.
        Probe emu = started(VgmBuilder().raw({ 0x52, 0x2A, 0x11 }).wait(100).end()
                                .set32(0x7C, 0x62772A52).set32(0x1C, 0x7C - 0x1C).build());
        emu->run(150);
        EXPECT_EQ(0x77, emu->dac());
        emu->run(700);
        EXPECT_EQ(0x11, emu->dac());
        EXPECT_FALSE(emu->at_end());
    }
    {
        // Unknown commands are skipped by their length, with a warning; 0x90 has no operands, so
        // the DAC write right after it is done before the one-tick wait.
        Probe emu = started(VgmBuilder()
                                .raw({ 0x90, 0x52, 0x2A, 0x11, 0x70, 0x30, 0xFF, 0xC0, 1, 2, 3, 0x52, 0x2A, 0x22 })
                                .wait(1).end().build());
        emu->run(1);
        EXPECT_EQ(0x11, emu->dac());
        emu->run(1);
        EXPECT_EQ(0x22, emu->dac());
        EXPECT_STREQ("Unknown stream event", emu->warning());
    }
}

TEST(VgmCommands, DacStaysSilentWhileDisabledAndAfterEnableTheFirstValueOnlySetsTheLevel)
{
    auto file = [](bool with_disable) {
        VgmBuilder b;
        b.ym2612(ym2612_clock).wait(100);
        if (with_disable)
            b.opn2(0, 0x2B, 0x00).wait(200).opn2(0, 0x2A, 0x80).wait(200).opn2(0, 0x2B, 0x80).wait(200)
                .opn2(0, 0x2A, 0x90).wait(200);
        else
            b.wait(800).opn2(0, 0x2A, 0x90).wait(200);
        return b.opn2(0, 0x2A, 0xA0).wait(2000).end().build();
    };
    Probe emu = started(file(true));
    std::vector<int16_t> out = left(render(emu.get(), 4000));
    EXPECT_EQ(0xA0, emu->dac());
    // Writes at ticks 100, 300, 500, 700 and 900: nothing sounds until the last one, a step of 16
    // (the 0x90 after the enable only set the level).
    EXPECT_TRUE(analysis::isFlat(analysis::slice(out, 0, 900), 0));
    int step = analysis::peak(analysis::slice(out, 900, 100));
    EXPECT_GT(step, 300);

    // Without the enable sequence the 0x90 at tick 900 is a step of 0x90 from level 0.
    Probe plain = started(file(false));
    std::vector<int16_t> ref = left(render(plain.get(), 4000));
    EXPECT_NEAR(9.0, double(analysis::peak(analysis::slice(ref, 900, 100))) / step, 0.5);
}

TEST(VgmCommands, AyWritesForASecondChipOrBeyondTheRegistersAreIgnored)
{
    auto ay_tone = [](uint8_t reg_flag) {
        return VgmBuilder()
            .ay(reg_flag | 0, 0xFE).ay(reg_flag | 1, 0).ay(reg_flag | 7, 0x3E).ay(reg_flag | 8, 15)
            .wait(44100).end().build();
    };
    Probe first = started(ay_tone(0));
    std::vector<int16_t> out = left(render(first.get(), 22050));
    // AY period 0xFE: half the SN76489 clock / (16 x 254), as its periods count in that time base.
    EXPECT_NEAR(3579545.0 / (32 * 254), analysis::zeroCrossingPitch(out, 44100), 3);
    Probe second = started(ay_tone(0x80));
    EXPECT_TRUE(analysis::isFlat(render(second.get(), 22050), 4));
    Probe beyond = started(ay_tone(0x10));
    EXPECT_TRUE(analysis::isFlat(render(beyond.get(), 22050), 4));
}

TEST(VgmPlayback, PsgTonePitchWithAndWithoutFmAndItsMute)
{
    VgmBuilder psg_only;
    psg_tone(psg_only, 254).wait(88200).end();
    Probe emu = started(psg_only.build());
    std::vector<int16_t> out = left(render(emu.get(), 44100));
    EXPECT_NEAR(3579545.0 / (32 * 254), analysis::zeroCrossingPitch(out, 44100), 2);
    EXPECT_STREQ("Square 1", emu->voice_names()[0]);

    VgmBuilder with_fm;
    psg_tone(with_fm.ym2612(ym2612_clock), 254).wait(88200).end();
    Probe fm = started(with_fm.build());
    out = left(render(fm.get(), 44100));
    EXPECT_NEAR(3579545.0 / (32 * 254), analysis::zeroCrossingPitch(out, 44100), 2);
    fm->mute_voices(0x80); // PSG bit with an FM chip
    render(fm.get(), 4410);
    EXPECT_LT(analysis::peak(render(fm.get(), 4410)), 50);
}

TEST(VgmPlayback, GameGearStereoByteRoutesThePsgVoices)
{
    struct Case {
        uint8_t stereo;
        bool left, right;
    };
    const Case cases[] = { { 0xFF, true, true }, { 0x10, true, false }, { 0x01, false, true },
        { 0xEE, false, false } }; // the bits of the other three voices only
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stereo 0x" << std::hex << int(c.stereo));
        VgmBuilder b;
        b.ggStereo(c.stereo);
        psg_tone(b, 254).wait(88200).end();
        Probe emu = started(b.build());
        std::vector<int16_t> out = render(emu.get(), 22050);
        EXPECT_EQ(c.left, analysis::rms(analysis::channel(out, 2, 0)) > 1000);
        EXPECT_EQ(c.right, analysis::rms(analysis::channel(out, 2, 1)) > 1000);
    }
}

// With an FM chip, bit 5 mutes YM2413 channels 6..9 (with FM 6), bit 6 the DAC and bit 7 both PSGs.
TEST(VgmPlayback, FmMuteBitsSilenceTheDacThePsgsAndTheLastYm2413Channels)
{
    VgmBuilder opll9;
    opll9.ym2413(ym2413_clock).opll(0x38, 0x30).opll(0x18, 290 & 0xFF).opll(0x28, 0x10 | 4 << 1 | 290 >> 8);
    VgmBuilder dac;
    dac.ym2612(ym2612_clock).opn2(0, 0x2B, 0x80);
    for (int i = 0; i < 400; ++i)
        dac.opn2(0, 0x2A, i % 2 ? 0xF0 : 0x10).wait(50);
    VgmBuilder ay;
    ay.ym2612(ym2612_clock).ay8910(1789773).ay(0, 0x00).ay(1, 0x01).ay(7, 0x3E).ay(8, 15);
    struct Case {
        const char* what;
        Bytes file;
        int mask;
        bool audible;
    };
    const Case cases[] = {
        { "YM2413 channel 9", opll9.wait(88200).end().build(), 0x10, true },
        { "YM2413 channel 9 muted", opll9.build(), 0x20, false },
        { "DAC", dac.end().build(), 0x80, true },
        { "DAC muted", dac.build(), 0x40, false },
        { "AY with FM", ay.wait(88200).end().build(), 0x40, true },
        { "AY with FM muted", ay.build(), 0x80, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Probe emu = started(c.file);
        emu->mute_voices(c.mask);
        render(emu.get(), 2205);
        std::vector<int16_t> out = left(render(emu.get(), 8820));
        if (c.audible)
            EXPECT_GT(analysis::rms(out), 300);
        else
            EXPECT_LT(analysis::peak(out), 50);
    }
}

// Every track start takes the noise register's taps and width from the header and resets the AY.
TEST(VgmPlayback, TrackStartResetsTheNoiseFromTheHeaderAndTheAy)
{
    auto periodic_noise_pitch = [](int width) {
        VgmBuilder b;
        if (width)
            b.snFeedback(0x0006).snShiftWidth(static_cast<uint8_t>(width));
        b.psg(0xE0).psg(0xF0).wait(88200).end(); // periodic noise, fastest fixed rate, full volume
        Probe emu = started(b.build());
        return analysis::pitch(left(render(emu.get(), 22050)), 44100, 100, 2000);
    };
    // One shift every 512 ticks: a cycle of 16 or 15 shifts.
    EXPECT_NEAR(0, analysis::cents(periodic_noise_pitch(0), 3579545.0 / (512 * 16)), 20);
    EXPECT_NEAR(0, analysis::cents(periodic_noise_pitch(15), 3579545.0 / (512 * 15)), 20);

    Bytes tone = VgmBuilder().ay8910(1789773).ay(0, 0x00).ay(1, 0x01).ay(7, 0x3E).ay(8, 15).wait(88200).end().build();
    Probe emu = started(tone);
    EXPECT_GT(analysis::rms(left(render(emu.get(), 4410))), 300);
    // A file without AY writes, loaded into the same engine, starts with the chip silent.
    Bytes quiet = VgmBuilder().ay8910(1789773).wait(88200).end().build();
    ASSERT_EQ(nullptr, load(emu.get(), quiet));
    ASSERT_EQ(nullptr, emu->start_track(0));
    render(emu.get(), 441);
    EXPECT_LT(analysis::peak(left(render(emu.get(), 4410))), 50);
}

TEST(VgmPlayback, FmChipsSoundTheirTones)
{
    // YM2413 channel 0, instrument 3, F-number 290 in block 4: 290 x clock / 72 / 2^15 = 440 Hz.
    Bytes opll = VgmBuilder().ym2413(ym2413_clock).opll(0x30, 0x30).opll(0x10, 290 & 0xFF)
                     .opll(0x20, 0x10 | 4 << 1 | 290 >> 8).wait(88200).end().build();
    Probe a = started(opll);
    std::vector<int16_t> out = left(render(a.get(), 44100));
    EXPECT_GT(analysis::rms(out), 300);
    EXPECT_NEAR(0, analysis::cents(analysis::pitch(out, 44100, 100, 2000), 440), 30);

    // YM2612 channel 4 (port 1), algorithm 7 with only operator 1 sounding, F-number 1083 in
    // block 4: 1083 x clock / 144 / 2^17 = 440 Hz. Other chips' commands in between are skipped.
    VgmBuilder b;
    b.ym2612(ym2612_clock).opn2(1, 0xB0, 0x07).opn2(1, 0xB4, 0xC0);
    b.opn2(1, 0x30, 0x01).opn2(1, 0x40, 0x00).opn2(1, 0x50, 0x1F).opn2(1, 0x80, 0x0F);
    for (uint8_t op : { 0x04, 0x08, 0x0C })
        b.opn2(1, 0x40 + op, 0x7F);
    b.raw({ 0x54, 0x20, 0x30, 0x5F, 0x01, 0x02 }); // other chips
    b.opn2(1, 0xA4, 4 << 3 | 1083 >> 8).opn2(1, 0xA0, 1083 & 0xFF).opn2(0, 0x28, 0xF4).wait(88200).end();
    Probe fm = started(b.build());
    out = left(render(fm.get(), 44100));
    EXPECT_GT(analysis::rms(out), 300);
    EXPECT_NEAR(0, analysis::cents(analysis::pitch(out, 44100, 100, 2000), 440), 30);
    EXPECT_EQ(nullptr, fm->warning());
    fm->mute_voices(0x3F); // the six FM channels
    render(fm.get(), 4410);
    EXPECT_LT(analysis::rms(left(render(fm.get(), 4410))), 30);
}

TEST(VgmCommands, PcmToTheDacThenWait)
{
    // 0x8n sends the channel mix to the DAC and waits n ticks; 0x64 waits its operand.
    Probe emu = started(VgmBuilder().dataBlock({ 0x10, 0x20, 0x30 }).pcmOffset(0, 0).dac(3).dac(2).raw({ 0x64, 5 })
                            .dac(0).wait(10).end().build());
    emu->run(1);
    EXPECT_EQ(0x10, emu->dac());
    emu->run(3);
    EXPECT_EQ(0x20, emu->dac());
    emu->run(1);
    EXPECT_EQ(0x20, emu->dac());
    emu->run(7);
    EXPECT_EQ(0x30, emu->dac());
}

TEST(VgmBadInput, NeverCrashesHangsOrReadsOutsideTheImage)
{
    struct Case {
        const char* name;
        Bytes file;
    };
    auto truncated = [](std::initializer_list<uint8_t> tail) { return VgmBuilder().wait(10).raw(tail).build(); };
    std::vector<Case> cases = {
        { "wait operand cut", truncated({ 0x61, 0x10 }) },
        { "psg operand cut", truncated({ 0x50 }) },
        { "data block size beyond the file", truncated({ 0x67, 0x66, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2 }) },
        { "data block header cut", truncated({ 0x67, 0x66, 0x00, 0x10 }) },
        { "inline burst beyond the file", truncated({ 0x97, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3 }) },
        { "channel offset cut", truncated({ 0xE0, 0x01 }) },
        { "unknown command cut", truncated({ 0xC5, 0x01 }) },
        { "huge channel burst", VgmBuilder().dataBlock({ 1, 2 }).pcmOffset(0, 0).pcmBurst(0xFFFFFFFF).end().build() },
        { "loop at the end command", VgmBuilder().wait(10).loopHere().end().build() },
        { "loop without waits", VgmBuilder().wait(10).loopHere().psg(0x9F).psg(0x80).end().build() },
        { "loop offset into the header", VgmBuilder().wait(10).end().set32(0x1C, 0x04).build() },
        { "loop offset before the file", VgmBuilder().wait(10).end().set32(0x1C, 0xFFFFFFF0).build() },
        { "loop offset past the file", VgmBuilder().wait(10).end().set32(0x1C, 0x7FFFFFF0).build() },
        // Offsets and sizes near 4 GiB, which wrap a 32-bit address space when added to a pointer.
        { "gd3 offset past the file", VgmBuilder().wait(10).end().set32(0x14, 0x7FFFFFF0).build() },
        { "data offset past the file", VgmBuilder().wait(10).end().set32(0x34, 0xFFFFFFF0).build() },
        { "old header scanned for its FM chip past a data block of size 0xFFFFFFF9",
            VgmBuilder().version(0x101).ym2413(3579545).raw({ 0x67, 0x66, 0x00, 0xF9, 0xFF, 0xFF, 0xFF })
                .opll(0x30, 0).wait(100).end().build() },
        { "sn clock 1", VgmBuilder().sn76489(1).psg(0x90).wait(44100).end().build() },
        { "sn clock huge", VgmBuilder().sn76489(0x3FFFFFFF).psg(0x90).wait(44100).end().build() },
        { "ym2612 clock 1", VgmBuilder().ym2612(1).opn2(0, 0x28, 0xF0).wait(44100).end().build() },
        { "ym2612 clock below the FM rate", VgmBuilder().ym2612(60000).opn2(0, 0x28, 0xF0).wait(100).end().build() },
        { "ym2612 clock huge", VgmBuilder().ym2612(0xFFFFFFFF).opn2(0, 0x28, 0xF0).wait(100).end().build() },
        { "ym2413 clock 1", VgmBuilder().ym2413(1).opll(0x30, 0).wait(100).end().build() },
        { "ym2413 clock huge", VgmBuilder().ym2413(0x7FFFFFFF).opll(0x30, 0).wait(100).end().build() },
        { "shift register width 255", VgmBuilder().snShiftWidth(255).psg(0xE4).psg(0xF0).wait(4410).end().build() },
        { "DAC writes without an FM chip", VgmBuilder().dataBlock({ 1, 2, 3 }).pcmOffset(0, 0).wait(2000)
            .raw({ 0x52, 0x2A, 0x10 }).dac(1).pcmBurst(300).inlineBurst(Bytes(300, 0xF0)).wait(10).end().build() },
        { "FM with an odd SN76489 clock and a write on every tick", [] {
            VgmBuilder b;
            b.ym2612(ym2612_clock).sn76489(5499514); // rounds the last ticks of a frame past its end
            for (int i = 0; i < 44100; ++i)
                b.psg(0x90 | (i & 15)).ay(8, i & 15).raw({ 0x52, 0x2A, uint8_t(i) }).wait(1);
            return b.end().build();
        }() },
        { "ay register 0x7F", VgmBuilder().ay(0x7F, 0xFF).ay(0x0D, 0xFF).wait(100).end().build() },
        { "all zero commands", [] { Bytes f = VgmBuilder().build(); f.resize(f.size() + 5000, 0); return f; }() },
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe emu = make_probe();
        krell_err_t err = load(emu.get(), c.file);
        if (err) {
            EXPECT_STREQ("Wrong file type for this emulator", err);
            continue;
        }
        emu->ignore_silence(true);
        ASSERT_EQ(nullptr, emu->start_track(0));
        render(emu.get(), 44100 * 3);
        emu->skip(44100 * 2);
        render(emu.get(), 4410);
        track_info_t info;
        EXPECT_EQ(nullptr, emu->track_info(&info));
    }
}

TEST(VgmBadInput, CommandsWhoseOperandsRunPastTheEndStopTheStreamThere)
{
    const std::vector<Bytes> tails = {
        { 0x61, 0x10 },
        { 0x64 },
        { 0x52, 0x2A },
        { 0x67, 0x66, 0x00, 0x05, 0x00, 0x00, 0x00, 1, 2 },
        { 0x97, 0xFE, 0x04, 0x00, 0x00, 0x00, 1 },
        { 0x96, 0x10, 0x00 },
        { 0xE0, 0x00, 0x00 },
        { 0xD1, 0x00 },
        { 0xF2 },
        { 0xC0, 0x00, 0x00 },
    };
    for (const Bytes& tail : tails) {
        SCOPED_TRACE(int(tail[0]));
        Probe emu = started(VgmBuilder().raw({ 0x52, 0x2A, 0x42 }).wait(10).raw(tail).build());
        emu->run(5);
        EXPECT_FALSE(emu->at_end());
        emu->run(1000);
        EXPECT_TRUE(emu->at_end());
        EXPECT_EQ(0x42, emu->dac()); // the cut command did nothing
        EXPECT_EQ(0u, emu->burst_left());
    }
}

TEST(VgmBadInput, ABurstLeftOverFromAnotherFileIsNotContinued)
{
    Probe emu = started(VgmBuilder().inlineBurst(Bytes(5000, 0xC0)).end().build());
    emu->run(100);
    EXPECT_GT(emu->burst_left(), 0u);
    ASSERT_EQ(nullptr, load(emu.get(), VgmBuilder().raw({ 0x52, 0x2A, 0x33 }).wait(10).end().build()));
    EXPECT_EQ(0u, emu->burst_left());
    ASSERT_EQ(nullptr, emu->start_track(0));
    emu->run(1);
    EXPECT_EQ(0x33, emu->dac());

    // Starting the track again ends a burst in progress as well.
    Probe again = started(VgmBuilder().pcmBurst(100000).end().build());
    again->run(100);
    ASSERT_GT(again->burst_left(), 0u);
    ASSERT_EQ(nullptr, again->start_track(0));
    EXPECT_EQ(0u, again->burst_left());
}
