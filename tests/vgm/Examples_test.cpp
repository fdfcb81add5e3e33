/*
 * Checks that each file examples::all() generates matches the copy in the source tree byte for
 * byte, and that the .vgm ones state the expected lengths, loop and tag in their headers.
 */
#include "Examples.h"
#include "VgmBuilder.h"

#include <gtest/gtest.h>

#include <string>

// The files in examples/ are what the generator makes: edit the generator, then run
// make-examples examples.
TEST(Examples, CommittedFilesAreWhatTheGeneratorMakes)
{
    for (const examples::File& f : examples::all()) {
        const vgmtest::Bytes committed = vgmtest::readFile(std::string(MARLINET_SOURCE_DIR) + "/examples/" + f.name);
        EXPECT_TRUE(committed == f.bytes) << f.name << " is out of date";
    }
}

TEST(Examples, TunesHaveAnIntroAndALoopOfEightBars)
{
    for (const examples::File& f : examples::all()) {
        if (f.name.size() < 4 || f.name.substr(f.name.size() - 4) != ".vgm")
            continue;
        SCOPED_TRACE(f.name);
        // Eight bars of loop are 768 frames of 735 samples, 96 frames a bar, which leaves 864 -
        // 768 = 96 frames, one bar, for the intro.
        EXPECT_EQ(864u * 735u, vgmtest::le32(f.bytes, 0x18));
        EXPECT_EQ(768u * 735u, vgmtest::le32(f.bytes, 0x20));
        EXPECT_NE(0u, vgmtest::le32(f.bytes, 0x1C));
        EXPECT_NE(0u, vgmtest::le32(f.bytes, 0x14)); // tagged
        // The end-of-file offset counts from its own position, 0x04.
        EXPECT_EQ(f.bytes.size() - 4, vgmtest::le32(f.bytes, 0x04));
    }
}
