// The rendered output of every example tune, every file of the shared collection and the dense
// benchmark streams, pinned by a hash of its samples (RenderHash.h): any change to what the engine
// renders, down to one bit of one sample, shows here. The engine is set up as marlinet-render sets
// it up and fed each file's bytes as they are.
//
// Each render is bounded (the first seconds of a file, plus a seek and a muted voice on the dense
// FM streams), so the test stays cheap under the sanitizers and under emulation of other machines.
// To see the hashes of the current build (for a deliberate change of the sound), run the test
// with MARLINET_PRINT_RENDER_HASHES=1.
#include "DenseStreams.h"
#include "RenderHash.h"
#include "SharedVgm.h"
#include "VgmBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using vgmtest::expectPinned;
using vgmtest::Take;

const std::map<std::string, std::string> examplePins = {
    { "ay8910-theme.vgm", "521ef31f32c2395d" },
    { "sn76489-theme.vgm", "237b7d08135f7cf5" },
    { "ym2413-theme.vgm", "ef0dded5c7023fd9" },
    { "ym2612-theme.vgm", "efa390cfdce5db65" },
};

// Paths relative to the collection.
const std::map<std::string, std::string> sharedPins = {
    { "AidanHockey5__ESP8266_VGM_Player_PSG_YM2612/1.vgm", "7cd67d80cdd4e7d7" },
    { "AidanHockey5__ESP8266_VGM_Player_PSG_YM2612/2.vgm", "5506dce03a1f901e" },
    { "AidanHockey5__ESP8266_VGM_Player_PSG_YM2612/3.vgm", "32f2b68a5c5a03a5" },
    { "AidanHockey5__ESP8266_VGM_Player_PSG_YM2612/4.vgm", "f52f82bba672b4f8" },
    { "AidanHockey5__ESP8266_VGM_Player_PSG_YM2612/5.vgm", "b9f0c4abc8c6412e" },
    { "Ben-Mullins__Deflemask_VGM/deflemask.vgm", "cee04cfd0a981b69" },
    { "Ben-Mullins__Deflemask_VGM/vgmmm.vgm", "6e8b70f3a4f749a5" },
    { "NegativeCharge__aypsg2vgm/Audacity.vgm", "5ab601039908d1ed" },
    { "NegativeCharge__aypsg2vgm/Old-Tower-outro.vgm", "6892af978b6b1189" },
    { "NegativeCharge__aypsg2vgm/Quinquagesima-part-3-Commando-.vgm", "2152b61694996b55" },
    { "NegativeCharge__aypsg2vgm/barthy-plasma-demo-tune.vgm", "963b04abbbc5bd6d" },
    { "NegativeCharge__aypsg2vgm/good-bye-my-friend-FOReVER-neXt-10-.vgm", "ca725b4ef4573485" },
    { "Rasmus-M__obstacle/bipbop.vgm", "e06021d0b1a412ad" },
    { "Rasmus-M__obstacle/title.vgm", "aee6903b31395d81" },
    { "axelei__68000-starfighters/bodykiss.vgm", "470b597f29fbe4a1" },
    { "axelei__68000-starfighters/fairlight - placid_vision.vgm", "34b4475c72405a95" },
    { "axelei__68000-starfighters/gameover.vgm", "b974ebc3fe249509" },
    { "axelei__68000-starfighters/title.vgm", "ea012094c7f52a7d" },
    { "bdero__something/bgm.vgm", "6068886f736957c9" },
    { "bdero__something/bgm2.vgm", "17800962ad59aff5" },
    { "haroldo-ok__sub-rescue/enemy_death.vgm", "adfb8911a2cc16c1" },
    { "haroldo-ok__sub-rescue/fill_air.vgm", "1c85e48bd0b505c1" },
    { "haroldo-ok__sub-rescue/level_beep.vgm", "5b1f35cda9c3ebb1" },
    { "haroldo-ok__sub-rescue/level_end.vgm", "2db7a4a264958341" },
    { "haroldo-ok__sub-rescue/player_danger.vgm", "7306375cc145a9c9" },
    { "haroldo-ok__sub-rescue/player_death.vgm", "65de0be1621e283d" },
    { "haroldo-ok__sub-rescue/player_shot.vgm", "c2a0fc7b01770971" },
    { "haroldo-ok__sub-rescue/rescue_diver.vgm", "aa92ff1a17094555" },
    { "jurjen74__msx-music-generator/demo_fm.vgm", "a33c21d411aadc89" },
    { "jurjen74__msx-music-generator/demo_psg.vgm", "883ed14223fa0379" },
    { "jurjen74__msx-music-generator/title_screen_fm.vgm", "88b2e17a7c7a88e1" },
    { "kuma4649__mml2vgm/T0101_YM2612_PCMCh.vgm", "51596d0ddfbd4c99" },
    { "kuma4649__mml2vgm/T0102_YM2612_ChPanning.vgm", "7849f23d03a11e48" },
    { "kuma4649__mml2vgm/test.vgm", "2ea76dfa967b28fd" },
    { "kuma4649__mml2vgm/test.vgz", "refused: Wrong file type for this emulator" },
    { "kuma4649__mml2vgm/testAY38910.vgm", "f6a75b7c92b5a875" },
    { "kuma4649__mml2vgm/testAY3Arp.vgm", "4d88a1c4b9a7bd9d" },
    { "kuma4649__mml2vgm/testAY8910.vgm", "5aa3f3e9444b1ba5" },
    { "kuma4649__mml2vgm/testDCSG.vgm", "8a5f8ff5036c77c9" },
    { "kuma4649__mml2vgm/testDCSGPCM.vgm", "9abaea89ebf1b0a1" },
    { "kuma4649__mml2vgm/testDCSGSecondary.vgm", "d52aa85c6c0a29fd" },
    { "kuma4649__mml2vgm/testFMPCMSecondary.vgm", "0e65398fbee00fd5" },
    { "kuma4649__mml2vgm/testFMSecondary.vgm", "dfef32c43a034ec5" },
    { "kuma4649__mml2vgm/testOPLL.vgm", "929064429b077a7d" },
    { "kuma4649__mml2vgm/testPeDCSG.vgm", "27cec210012ffde9" },
    { "simondotm__ym2149f/SONG_091.vgm", "e5e34bda6f80bb85" },
    { "simondotm__ym2149f/SYNERG2.vgm", "baa30462e8d0c149" },
    { "simondotm__ym2149f/U_LOADER.vgm", "8a4ba1cb2f3e30e1" },
    { "simondotm__ym2149f/demo_MONGOLIA.vgm", "6f4070530659f9ed" },
    { "simondotm__ym2149f/example_Androids.vgm", "8b23857a4f975645" },
    { "simondotm__ym2149f/nd-ui.vgm", "b3985992b10965ad" },
    { "simondotm__ym2149f/test.vgm", "420571f96cdf24c9" },
    { "simondotm__ym2149f/ym_015.vgm", "635b37f423ad1211" },
};

const std::map<std::string, std::string> densePins = {
    { "SN76489", "62fafa79b35326f9" },
    { "AY-3-8910", "10adaeb7800489b5" },
    { "YM2612", "70fb69a2e7988e19" },
    { "YM2612 after a seek", "56daa785a3c1186d" },
    { "YM2612 with voices muted", "dd5c5a269d278709" },
    { "YM2413", "7dffa33c9e492061" },
    { "YM2413 after a seek", "a6d4ad44d19297e9" },
    { "YM2413 with voices muted", "7418db08b61f5e71" },
};

std::string sharedDir()
{
    return vgmtest::sharedVgmDir();
}

bool isVgm(const std::filesystem::path& p)
{
    std::string ext = p.extension().string();
    std::transform(
        ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".vgm" || ext == ".vgz";
}

} // namespace

TEST(RenderHashes, ExampleTunesRenderAsPinned)
{
    const std::string dir = std::string(MARLINET_SOURCE_DIR) + "/examples";
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!isVgm(entry.path()))
            continue; // chime.pcm: raw PCM, which only the converter in front of the engine reads
        ++seen;
        const std::string name = entry.path().filename().string();
        const vgmtest::Bytes image = vgmtest::readFile(entry.path().string());
        ASSERT_FALSE(image.empty()) << name;
        expectPinned(name, image, Take(), examplePins);
    }
    EXPECT_EQ(static_cast<int>(examplePins.size()), seen) << "a pinned example is missing";
}

TEST(RenderHashes, SharedCollectionRendersAsPinned)
{
    const std::string dir = sharedDir();
    if (dir.empty())
        GTEST_SKIP() << "no VGM collection at " << MARLINET_SHARED_VGM_DIR;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && isVgm(entry.path()))
            names.push_back(std::filesystem::relative(entry.path(), dir).generic_string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const vgmtest::Bytes image = vgmtest::readFile(dir + "/" + name);
        ASSERT_FALSE(image.empty()) << name;
        expectPinned(name, image, Take(), sharedPins);
    }
    EXPECT_EQ(sharedPins.size(), names.size()) << "a pinned file of the collection is missing";
}

// The dense streams whole, then, for the FM chips, a seek into the middle (which renders what it
// skips with every voice muted) and a render with some voices muted (which still advance).
TEST(RenderHashes, DenseStreamsRenderAsPinned)
{
    for (const vgmtest::DenseStream& d : vgmtest::denseStreams()) {
        Take whole;
        whole.seconds = vgmtest::DenseSeconds;
        expectPinned(d.name, d.image, whole, densePins);
        if (d.name != "YM2612" && d.name != "YM2413")
            continue;
        Take seek;
        seek.skipSeconds = 20;
        seek.seconds = 3;
        expectPinned(d.name + " after a seek", d.image, seek, densePins);
        Take muted;
        muted.muteMask = 0x15; // voices 1, 3 and 5
        muted.seconds = 10;
        expectPinned(d.name + " with voices muted", d.image, muted, densePins);
    }
}
