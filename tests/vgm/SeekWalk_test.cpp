// The register-state walk under the seek image and the voices reader is bounded: a correct walk
// reads each command byte at most four times, however far its goal, and a walk that takes more
// steps than its bound stops at once with a message instead of running until a timeout.
#include "SeekWalk.h"

#include "VgmBuilder.h"

#include <gtest/gtest.h>

#include <string>

using vgmtest::Bytes;
using vgmtest::VgmBuilder;

namespace {

// The most steps a walk may take: four reads of every command byte, and the jumps between them.
uint64_t fourReads(const VGM::TrackLayout& layout)
{
    return 4 * uint64_t(layout.dataEnd - layout.dataStart) + 4;
}

} // namespace

TEST(SeekWalk, ACorrectWalkReadsEachCommandAtMostFourTimes)
{
    // One-byte commands make the most steps: a loop of short waits, its loop point at the start
    // of a command or inside one (then a whole pass goes to timing the loop).
    const auto track = [](bool inside) {
        VgmBuilder b;
        b.sn76489(3579545).psg(0x90).wait(10);
        if (inside)
            b.loopHere(1).raw({ 0x61, 0x70, 0x00 });
        else
            b.loopHere();
        for (int i = 0; i < 200; ++i)
            b.psg(uint8_t(0x80 | i % 16)).wait(1 + i % 16);
        return b.end().build();
    };
    for (bool inside : { false, true }) {
        const Bytes bytes = track(inside);
        VGM::TrackLayout layout;
        ASSERT_TRUE(VGM::trackLayout(bytes.data(), int64_t(bytes.size()), layout));
        for (uint64_t goal : { uint64_t(0), uint64_t(1000), uint64_t(44100) * 3600, uint64_t(0xFFFFFFFF) }) {
            SCOPED_TRACE(std::to_string(inside) + " " + std::to_string(goal));
            VGM::RegisterWalk walk(bytes.data(), layout);
            ASSERT_TRUE(walk.run(goal)) << walk.error();
            EXPECT_LE(walk.steps(), fourReads(layout));
            EXPECT_EQ(walk.time(), walk.goal()) << "the walk reaches its (folded) goal";
        }
    }
}

TEST(SeekWalk, AWalkPastItsBoundStopsWithAMessage)
{
    VgmBuilder b;
    b.sn76489(3579545).loopHere();
    for (int i = 0; i < 50; ++i)
        b.psg(uint8_t(0x90 | i % 16)).wait(100);
    const Bytes bytes = b.end().build();
    VGM::TrackLayout layout;
    ASSERT_TRUE(VGM::trackLayout(bytes.data(), int64_t(bytes.size()), layout));

    VGM::RegisterWalk enough(bytes.data(), layout);
    ASSERT_TRUE(enough.run(0xFFFFFFFF)) << enough.error();
    // The same walk with one step fewer than it needs: a stand-in for a slip that makes it go on.
    VGM::RegisterWalk bounded(bytes.data(), layout, enough.steps() - 1);
    EXPECT_FALSE(bounded.run(0xFFFFFFFF));
    EXPECT_EQ(bounded.steps(), enough.steps());
    EXPECT_NE(bounded.error().find("its arithmetic has slipped"), std::string::npos) << bounded.error();
}
