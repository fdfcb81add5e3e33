// The collection of real VGM files beside the source tree, and its catalog. Tests that read it
// skip when it is absent, as it is on a user's machine. Needs the test targets' definitions of
// MARLINET_SHARED_VGM_DIR and MARLINET_SOURCE_DIR.
#ifndef TESTS_SUPPORT_SHAREDVGM_H
#define TESTS_SUPPORT_SHAREDVGM_H

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vgmtest {

// The collection's folder, or empty when there is none. A worktree nested one folder deeper finds
// it one level further up.
inline std::string sharedVgmDir()
{
    for (const std::string& dir :
        { std::string(MARLINET_SHARED_VGM_DIR), std::string(MARLINET_SOURCE_DIR) + "/../../shared/vgm" })
        if (std::filesystem::is_directory(dir))
            return dir;
    return std::string();
}

// One line of catalog.tsv, by column name.
using CatalogRow = std::map<std::string, std::string>;

// The rows of the folder's catalog.tsv (none when it has no catalog).
inline std::vector<CatalogRow> readCatalog(const std::string& dir)
{
    std::vector<CatalogRow> rows;
    std::ifstream in(dir + "/catalog.tsv");
    std::string line;
    std::vector<std::string> columns;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t'))
            fields.push_back(field);
        if (columns.empty()) {
            columns = fields;
            continue;
        }
        CatalogRow row;
        for (size_t i = 0; i < fields.size() && i < columns.size(); ++i)
            row[columns[i]] = fields[i];
        rows.push_back(row);
    }
    return rows;
}

} // namespace vgmtest

#endif
