// Every VGM file of the shared collection (real files by other people) loads or is refused with
// the engine's error, renders 20 s without a crash, an assertion or a hang, sounds when its
// commands write to a chip, and reports the lengths its header gives.
#include "Analysis.h"
#include "SharedVgm.h"
#include "VgmBuilder.h"
#include "Vgm_Emu.h"
#include "krell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string vgm_dir = vgmtest::sharedVgmDir();

struct CatalogEntry {
    std::string path;
    long chip_writes = 0;
};

// The catalog's rows, with the count of commands that write to a chip.
std::vector<CatalogEntry> read_catalog()
{
    std::vector<CatalogEntry> rows;
    for (vgmtest::CatalogRow& row : vgmtest::readCatalog(vgm_dir)) {
        CatalogEntry e;
        e.path = row["path"];
        for (const char* key : { "n_50_sn", "n_51_opll", "n_52_opn2p0", "n_53_opn2p1", "n_A0_ay", "n_8n_dac" })
            e.chip_writes += std::atol(row[key].c_str());
        rows.push_back(e);
    }
    return rows;
}

struct EmuDeleter {
    void operator()(Music_Emu* e) const { krell_delete(e); }
};

} // namespace

TEST(VgmRealFiles, EveryFileLoadsOrIsRefusedRendersAndReportsItsHeaderLengths)
{
    std::vector<CatalogEntry> catalog = read_catalog();
    if (catalog.empty())
        GTEST_SKIP() << "no VGM collection at " << vgm_dir;

    std::unique_ptr<Music_Emu, EmuDeleter> emu(krell_new_emu(krell_vgm_type, 44100));
    ASSERT_TRUE(emu);
    emu->ignore_silence(true);
    std::vector<int16_t> out(44100 * 2);
    int rendered = 0;
    for (const CatalogEntry& entry : catalog) {
        SCOPED_TRACE(entry.path);
        vgmtest::Bytes file = vgmtest::readFile(vgm_dir + "/" + entry.path);
        ASSERT_FALSE(file.empty());
        Mem_File_Reader in(file.data(), static_cast<long>(file.size()));
        krell_err_t err = emu->load(in);
        if (err) {
            // Only compressed files may be refused.
            EXPECT_STREQ("Wrong file type for this emulator", err);
            EXPECT_EQ(0x1F, file[0]);
            continue;
        }
        ASSERT_EQ(nullptr, emu->start_track(0));
        int peak = 0;
        for (int second = 0; second < 20; ++second) {
            ASSERT_EQ(nullptr, emu->play(static_cast<long>(out.size()), out.data()));
            peak = std::max(peak, analysis::peak(out));
        }
        if (entry.chip_writes > 0) {
            EXPECT_GT(peak, 100);
        }
        ++rendered;

        track_info_t info;
        ASSERT_EQ(nullptr, emu->track_info(&info));
        const int64_t total_ms = int64_t(vgmtest::le32(file, 0x18)) * 10 / 441;
        const int64_t loop_ms = int64_t(vgmtest::le32(file, 0x20)) * 10 / 441;
        bool loops = vgmtest::le32(file, 0x20) && vgmtest::le32(file, 0x1C);
        if (!total_ms) {
            EXPECT_EQ(-1, info.length);
        } else if (loops) {
            EXPECT_EQ(-1, info.length);
            EXPECT_EQ(loop_ms, info.loop_length);
            EXPECT_EQ(total_ms - loop_ms, info.intro_length);
        } else {
            EXPECT_EQ(total_ms, info.length);
            EXPECT_EQ(total_ms, info.intro_length);
            EXPECT_EQ(0, info.loop_length);
        }
        emu->warning(); // unknown commands of other chips are expected here
    }
    EXPECT_GT(rendered, 0);
}
