// SPDX-License-Identifier: GPL-3.0-or-later
#include "VgmCheck.h"

#include "VgmConverter.h"
#include "VgmFields.h"

#include <cstring>

namespace VGM {

namespace {

    // The engine refuses an image of its 64-byte header or less: there is no command to play.
    constexpr size_t HeaderSize = 0x40;
    constexpr uint64_t SamplesPerSecond = 44100;

    // m:ss, as the playlist shows lengths: whole seconds, truncated.
    std::string clock(uint64_t samples)
    {
        const uint64_t seconds = samples / SamplesPerSecond;
        const uint64_t s = seconds % 60;
        return std::to_string(seconds / 60) + (s < 10 ? ":0" : ":") + std::to_string(s);
    }

} // namespace

FileCheck checkVgmStart(const uint8_t* start, size_t count, uint64_t fileSize)
{
    FileCheck check;
    if (fileSize == 0) {
        check.error = "The file is empty";
        return check;
    }
    if (count < 4 || std::memcmp(start, "Vgm ", 4) != 0) {
        check.error = "The file is not a VGM file: it does not begin with a VGM header";
        return check;
    }
    if (fileSize <= HeaderSize) {
        check.error = "The file is too short to be a VGM file (" + std::to_string(fileSize)
            + (fileSize == 1 ? " byte)" : " bytes)");
        return check;
    }
    // The end-of-file offset counts from its own field; 0 is an old writer's way to leave it out.
    const uint32_t eof = count >= HeaderSize ? le32(start + EofField) : 0;
    check.shorterThanHeader = eof != 0 && EofField + uint64_t(eof) > fileSize;
    return check;
}

FileCheck checkVgm(const uint8_t* data, size_t size)
{
    FileCheck check = checkVgmStart(data, size, size);
    if (!check.ok() || !check.shorterThanHeader)
        return check;
    // Only a file whose commands stop short of the header's length misses music: one cut after its
    // end command has lost no more than its tag.
    const VgmCommandSpan span = vgmCommandSpan(data, size);
    const uint32_t total = le32(data + TotalSamplesField);
    if (span.ended || (total != 0 && span.samples >= total))
        return check;
    if (total == 0)
        check.warning = "The file is cut short: its music stops after " + clock(span.samples);
    else
        check.warning = "The file is cut short: it holds " + clock(span.samples) + " of the " + clock(total)
            + " its header gives";
    return check;
}

std::string cannotUnpack(const std::string& reason)
{
    return "The compressed file cannot be unpacked: " + reason;
}

} // namespace VGM
