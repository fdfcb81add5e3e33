// DAC streams played from held copies in the device's bank: the converted image must render sample
// for sample as the same file converted with every stream write as its own command, while the
// link carries far fewer bytes.
#include "RenderHash.h"
#include "SharedVgm.h"
#include "VgmBuilder.h"
#include "VgmConverter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using vgmtest::Bytes;

namespace {

// The whole track and, where it loops, its loop once more: the jump back is heard too.
vgmtest::Take wholeTrack(const Bytes& image)
{
    vgmtest::Take take;
    const uint32_t total = vgmtest::le32(image, 0x18), loop = vgmtest::le32(image, 0x20);
    const bool loops = vgmtest::le32(image, 0x1C) != 0 && loop > 0 && loop <= total;
    take.seconds = double(total + (loops ? loop : 0)) / 44100;
    return take;
}

// Converted renders of the shared files with DAC streams, as the conversion that writes every
// stream write as its own command renders them.
const std::map<std::string, std::string> convertedPins = {
    { "axelei__68000-starfighters/bodykiss.vgm", "017aa6cf1c0f552d" },
    { "axelei__68000-starfighters/fairlight - placid_vision.vgm", "db6432bccbf8f4c1" },
    { "axelei__68000-starfighters/gameover.vgm", "07427d8ba13fc7ed" },
    { "axelei__68000-starfighters/title.vgm", "f07fd45263854f4d" },
    { "bdero__something/bgm.vgm", "0b36880337f0a64d" },
    { "bdero__something/bgm2.vgm", "adcec50db38505e1" },
    { "kuma4649__mml2vgm/T0101_YM2612_PCMCh.vgm", "f9f141b7b97317a9" },
    { "kuma4649__mml2vgm/testDCSGPCM.vgm", "ac56b41adb6b5761" },
    { "kuma4649__mml2vgm/testFMPCMSecondary.vgm", "09ce82dafc6aa270" },
};

TEST(HeldCopiesRealFiles, ConvertedDacStreamFilesRenderAsPinned)
{
    const std::string dir = vgmtest::sharedVgmDir();
    if (dir.empty())
        GTEST_SKIP() << "../shared/vgm is absent";
    int seen = 0;
    for (const auto& row : vgmtest::readCatalog(dir)) {
        if (row.at("n_90_95_stream") == "0")
            continue;
        const std::string name = row.at("path");
        SCOPED_TRACE(name);
        const Bytes file = vgmtest::readFile(dir + "/" + name);
        ASSERT_FALSE(file.empty());
        const VgmConversion c = convertVgm(file);
        ASSERT_TRUE(c.ok()) << c.error;
        vgmtest::expectPinned(name, c.image, wholeTrack(c.image), convertedPins);
        ++seen;
    }
    EXPECT_EQ(size_t(seen), convertedPins.size());
}

} // namespace
