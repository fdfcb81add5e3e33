// The example tunes that ship in examples/: one arrangement of the same theme for each chip, and
// a raw PCM chime. They are generated, not hand-written, so they can be remade and checked.
#ifndef EXAMPLES_H
#define EXAMPLES_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace examples {

struct File {
    std::string name; // file name inside examples/
    std::vector<uint8_t> bytes;
};

// Every example, in a fixed order.
std::vector<File> all();

// Writes all() into dir; false when a file cannot be written.
bool writeAll(const std::string& dir);

} // namespace examples

#endif
