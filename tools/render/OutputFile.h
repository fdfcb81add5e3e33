// Files of marlinet-render: reading an input whole, and writing the WAV so that a render that
// fails never leaves a half file under the target's name. Every failure is one line of text.
#ifndef RENDER_OUTPUTFILE_H
#define RENDER_OUTPUTFILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace render {

// Largest input read: beyond any VGM file, and small enough that what is made of it fits in memory.
constexpr uint64_t MaxInputBytes = 128ull << 20;

// Reads a whole regular file (not a folder, device or pipe, which may never end).
bool readInputFile(const std::string& path, std::vector<uint8_t>& out, std::string& error);

// The output being written. A target that is missing or a regular file is written as a
// temporary file in the same folder, which commit() renames over it; a target that is a
// device or a pipe (/dev/stdout) is written directly. Until commit(), the temporary file is
// removed when the object goes.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Refuses a target that is the same file as `input` (after links are resolved) or a folder.
    bool open(const std::string& target, const std::string& input, std::string& error);
    bool write(const void* data, size_t size, std::string& error);
    bool commit(std::string& error);

private:
    int fd_ = -1;
    std::string temporary_; // empty when writing directly
    std::string final_;
};

} // namespace render

#endif
