// Converted images whose DAC streams play from held copies, on the simulated Korvel playing the
// commands at their ticks through the real stream player: the device gets the image whole (the
// bank uploaded, then the stream), plays the track's length without waiting for the link, and its
// clock ends where the track ends.
#include "QtBytes.h"
#include "VGMPlayer.h"

#include "KorvelSim.h"
#include "VgmBuilder.h"
#include "VgmConverter.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

using korvelsim::Config;
using korvelsim::Record;
using korvelsim::sim;
using vgmtest::Bytes;
using vgmtest::le32;
using vgmtest::VgmBuilder;

namespace {

// Hits of a drum at 32000 writes a second, with FM notes between them: as commands of their own
// the writes need more than the link carries.
Bytes denseDrums()
{
    VgmBuilder b;
    b.sn76489(3579545).ym2612(7670453).dataBlock(vgmtest::drumSample(2000)).opn2(0, 0x2B, 0x80);
    b.streamSetup(0, 0x02, 0, 0x2A).streamData(0, 0x00, 1, 0).streamFreq(0, 32000);
    for (int i = 0; i < 32; ++i) {
        b.streamStart(0, 0, 0x01, 2000).wait(1000);
        b.opn2(0, 0x28, 0x00).opn2(0, 0xA4, 0x22).opn2(0, 0xA0, uint8_t(0x40 + i)).opn2(0, 0x28, 0xF0);
        b.wait(1756);
    }
    return b.end().build();
}

Bytes slice(const Bytes& b, size_t from, size_t to)
{
    return Bytes(b.begin() + long(from), b.begin() + long(to));
}

TEST(HeldCopiesPlay, TheDeviceGetsTheImageWholeAndPlaysItsLengthWithoutFallingBehind)
{
    const VgmConversion held = convertVgm(denseDrums());
    ASSERT_TRUE(held.ok()) << held.error;
    const Bytes& image = held.image;
    const size_t start = 0x34 + le32(image, 0x34);
    ASSERT_EQ(image[start], 0x67);
    const size_t commands = start + 7 + le32(image, start + 3);
    const uint32_t total = le32(image, 0x18);

    sim().reset([] {
        Config c;
        c.playsCommands = true;
        return c;
    }());
    VGMPlayer player;
    player.setVGM(toQByteArray(image), 0);
    player.start();
    QElapsedTimer clock;
    clock.start();
    const qint64 timeoutMs = 4000 + qint64(total) * 2000 / 44100;
    while (sim().playTime() < total && clock.elapsed() < timeoutMs)
        QThread::msleep(10);
    QThread::msleep(100); // the clock stays at the end
    const uint32_t endTime = sim().playTime();
    const Record r = sim().record();
    player.stop();
    player.wait();

    EXPECT_EQ(r.errors, std::vector<std::string>());
    EXPECT_TRUE(r.bank == slice(image, start, commands));
    EXPECT_TRUE(r.stream == slice(image, commands, image.size()));
    EXPECT_EQ(endTime, total);
    EXPECT_EQ(r.lateBuffers, 0u);
}

// The same track with every stream write a command of its own: the device waits for the link.
TEST(HeldCopiesPlay, AsWritesOfTheirOwnTheSameStreamsRunTheDeviceDry)
{
    VgmConversionLimits today;
    today.heldCopies = false;
    const VgmConversion c = convertVgm(denseDrums(), today);
    ASSERT_TRUE(c.ok()) << c.error;
    ASSERT_GT(c.peakByteRate, KorvelLinkBytesPerSecond);

    sim().reset([] {
        Config config;
        config.playsCommands = true;
        return config;
    }());
    VGMPlayer player;
    player.setVGM(toQByteArray(c.image), 0);
    player.start();
    const bool late = sim().waitFor([](const Record& r) { return r.lateBuffers > 0; }, 5000);
    player.stop();
    player.wait();
    EXPECT_TRUE(late);
}

} // namespace
