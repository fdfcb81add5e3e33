// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a file can play, told before it reaches the playlist and in the user's words: why it
// cannot ("The file is too short to be a VGM file (4 bytes)"), and what is wrong with one that
// plays ("The file is cut short: it holds 0:02 of the 1:05 its header gives").
//
// Plain C++ over bytes; any input is safe. A compressed file is checked on what it inflates to
// (unpackVgm), and cannotUnpack words why it does not.
#ifndef VGM_VGMCHECK_H
#define VGM_VGMCHECK_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace VGM {

struct FileCheck {
    std::string error; // why the file cannot play; empty when it can
    std::string warning; // what is wrong with a file that plays; empty when nothing is
    // The header says the file is longer than it is: checkVgm over all its bytes tells whether
    // music is missing (the warning) or only what follows the music.
    bool shorterThanHeader = false;

    bool ok() const { return error.empty(); }
};

// What the first bytes of a file (its header, as far as it goes) and its size tell, without
// reading the rest: the error, and shorterThanHeader. Never a warning.
FileCheck checkVgmStart(const uint8_t* start, size_t count, uint64_t fileSize);

// The whole check over all the bytes of an uncompressed file: checkVgmStart, and for a file shorter
// than its header says, the warning when its commands stop before the header's length.
FileCheck checkVgm(const uint8_t* data, size_t size);

// The error for a compressed file that does not inflate, from unpackVgm's reason.
std::string cannotUnpack(const std::string& reason);

} // namespace VGM

#endif
