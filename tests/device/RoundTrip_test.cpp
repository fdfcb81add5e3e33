// What the simulated Korvel received, rendered with the engine, sounds exactly like the file the
// player was given: nothing lost, reordered or added on the way over the link.
#include "VGMPlayer.h"

#include "SeekImage.h"

#include "EngineRender.h"
#include "KorvelSim.h"
#include "VgmBuilder.h"
#include "VgmConverter.h"

#include "Data_Reader.h"
#include "Music_Emu.h"
#include "krell.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <cstdlib>
#include <string>
#include <vector>

using korvelsim::Config;
using korvelsim::Record;
using korvelsim::sim;
using vgmtest::Bytes;
using vgmtest::renderImage;
using vgmtest::VgmBuilder;

namespace {

// Streams original through the player to the simulator and compares the renderings of both over
// the track's length.
void roundTrip(const Bytes& original)
{
    ASSERT_GE(original.size(), 0x40u);
    const uint32_t dataField = vgmtest::le32(original, 0x34);
    const size_t start = vgmtest::le32(original, 0x08) >= 0x150 && dataField ? dataField + 0x34 : 0x40;
    const uint32_t gd3Field = vgmtest::le32(original, 0x14);
    const size_t end = gd3Field ? gd3Field + 0x14 : original.size();
    const long frames = long(vgmtest::le32(original, 0x18));
    ASSERT_LT(start, end);

    Config c;
    c.bufferSize = 65535;
    c.drainBytesPerSecond = 1e7;
    sim().reset(c);
    VGMPlayer player;
    player.setVGM(QByteArray(reinterpret_cast<const char*>(original.data()), int(original.size())), 0);
    player.start();
    // The link carries about 25,000 bytes per second; allow four times as long.
    const int timeoutMs = int((end - start) * 4000 / 25000) + 2000;
    const bool all = sim().waitFor(
        [&](const Record& r) { return r.bank.size() + r.stream.size() >= end - start; }, timeoutMs);
    player.stop();
    player.wait();
    EXPECT_TRUE(all) << "the device received " << sim().bank().size() + sim().stream().size() << " of "
                     << end - start << " bytes";
    EXPECT_EQ(sim().errors(), std::vector<std::string>());

    const Bytes header(original.begin(), original.begin() + long(start));
    const std::vector<short> sent = renderImage(original, frames);
    const std::vector<short> received = renderImage(sim().receivedImage(header), frames);
    int peak = 0;
    for (short s : sent)
        peak = std::max(peak, std::abs(int(s)));
    EXPECT_GT(peak, 200) << "the comparison needs a track that sounds";
    size_t mismatch = 0;
    while (mismatch < sent.size() && sent[mismatch] == received[mismatch])
        ++mismatch;
    EXPECT_EQ(mismatch, sent.size()) << "first difference at frame " << mismatch / 2;
}

TEST(RoundTrip, TrackWithSampleBlockSoundsTheSameFromTheDevice)
{
    Bytes pcm(3000);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = uint8_t((i * 5) & 0xFF);
    VgmBuilder b;
    b.sn76489(3579545).ym2612(7670453).dataBlock(pcm);
    b.opn2(0, 0x2B, 0x80).raw({ 0xE0, 0, 0, 0, 0 });
    b.psg(0x8E).psg(0x0F).psg(0x92);
    for (int i = 0; i < 2500; ++i)
        b.dac(1);
    b.psg(0xAC).psg(0x03).psg(0xB4).wait(4410).psg(0x9F).psg(0xBF).wait(2000).end();
    roundTrip(b.build());
}

TEST(RoundTrip, RealFilesSoundTheSameFromTheDevice)
{
    const std::string dir = MARLINET_SHARED_VGM_DIR;
    const char* files[] = {
        "kuma4649__mml2vgm/T0101_YM2612_PCMCh.vgm", // FM with a sample block
        "jurjen74__msx-music-generator/demo_fm.vgm", // YM2413
        "kuma4649__mml2vgm/testAY38910.vgm", // AY-3-8910
        "kuma4649__mml2vgm/testDCSG.vgm", // SN76489
    };
    int found = 0;
    for (const char* name : files) {
        const Bytes image = vgmtest::readFile(dir + "/" + name);
        if (image.empty())
            continue;
        ++found;
        SCOPED_TRACE(name);
        roundTrip(image);
    }
    if (!found)
        GTEST_SKIP() << "no shared VGM files at " << dir;
}

// The real device plays published-format files as the window hands them over: converted, with
// their DAC streams as timed writes or held copies and the bank in front.
TEST(RoundTrip, ConvertedDacStreamFilesSoundTheSameFromTheDevice)
{
    const std::string dir = MARLINET_SHARED_VGM_DIR;
    for (const char* name : { "kuma4649__mml2vgm/T0101_YM2612_PCMCh.vgm", "bdero__something/bgm.vgm" }) {
        const Bytes file = vgmtest::readFile(dir + "/" + name);
        if (file.empty())
            GTEST_SKIP() << "no shared VGM files at " << dir;
        SCOPED_TRACE(name);
        const VgmConversion converted = convertVgm(file);
        ASSERT_TRUE(converted.ok()) << converted.error;
        ASSERT_FALSE(converted.unchanged);
        roundTrip(converted.image);
    }
}

} // namespace

namespace {

// The seek image of a track reaches the device whole: its leading block as the bank, the state
// and the rest of the track as the stream.
TEST(RoundTrip, SeekImageOfATrackSoundsTheSameFromTheDevice)
{
    Bytes pcm(3000);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = uint8_t(128 + ((i * 7) % 90) - 45);
    VgmBuilder b;
    b.sn76489(3579545).ym2612(7670453).dataBlock(pcm);
    b.opn2(0, 0x2B, 0x80).pcmOffset(0, 0).psg(0x8E).psg(0x0F).psg(0x92);
    for (int i = 0; i < 2500; ++i)
        b.dac(1);
    b.psg(0xAC).psg(0x03).psg(0xB4).wait(4410).psg(0x9F).psg(0xBF).wait(2000).end();
    const Bytes track = b.build();
    const VGM::SeekResult seek
        = VGM::seekImage(QByteArray(reinterpret_cast<const char*>(track.data()), int(track.size())), 1800);
    ASSERT_TRUE(seek.error.isEmpty());
    Bytes image(seek.image.begin(), seek.image.end());
    // Compared over the rest of the track (roundTrip renders the header's total samples).
    image[0x18] = uint8_t((2500 + 4410 + 2000 - 1800) & 0xFF);
    image[0x19] = uint8_t(((2500 + 4410 + 2000 - 1800) >> 8) & 0xFF);
    image[0x1A] = 0;
    image[0x1B] = 0;
    roundTrip(image);
}

} // namespace
