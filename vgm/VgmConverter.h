// SPDX-License-Identifier: GPL-3.0-or-later
// Turns a VGM image of the published format (1.00 to 1.71, plain or gzip-compressed) into an image
// in the Korvel's dialect that plays the same music on both device kinds.
//
// Plain C++ over bytes: no Qt, no device, no engine. What the dialect cannot express is left out
// and described in words a user understands. A file the device already plays as it stands comes
// back byte for byte (unchanged). Every size and count read from the input is checked against the
// limits before anything is allocated for it.
#ifndef VGM_VGMCONVERTER_H
#define VGM_VGMCONVERTER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct VgmConversion {
    // The image to play: the input itself when unchanged, else the converted one. Empty on error.
    std::vector<uint8_t> image;
    // Why the input cannot be converted ("damaged gzip data", ...); empty on success.
    std::string error;
    // What could not be kept, one line each ("YM2151: not on the Korvel, 1650 commands left out").
    std::vector<std::string> dropped;
    // The image is byte for byte the input.
    bool unchanged = false;
    // The most command bytes a second of the converted music takes (0 when unchanged): what the
    // real device's link must carry.
    uint32_t peakByteRate = 0;

    bool ok() const { return error.empty(); }
};

struct VgmConversionLimits {
    size_t maxInflated = size_t(256) << 20; // gzip output
    size_t maxImage = size_t(256) << 20; // the converted image; also all data banks together
};

VgmConversion convertVgm(const uint8_t* data, size_t size, const VgmConversionLimits& limits = {});
inline VgmConversion convertVgm(const std::vector<uint8_t>& bytes, const VgmConversionLimits& limits = {})
{
    return convertVgm(bytes.data(), bytes.size(), limits);
}

// How far the commands of a plain (not compressed) VGM file reach: the samples their waits take
// from the data start up to the end command or, in a file cut short, up to where its bytes run out.
// Anything that is no VGM image of more than its 64-byte header reaches nowhere.
struct VgmCommandSpan {
    uint64_t samples = 0;
    bool ended = false; // the end command was reached
};
VgmCommandSpan vgmCommandSpan(const uint8_t* data, size_t size);

// The gzip magic 1F 8B at the start, whatever the file is called.
bool isGzip(const uint8_t* data, size_t size);

// Inflates gzip data (one or more members) with zlib. False, with a reason in error, when the
// data is damaged or cut short or inflates to more than limit bytes.
bool gunzip(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out, std::string& error);

// The VGM bytes of a file: inflated when gzip-compressed, else a copy. For readers that only need
// the header and the tag, which conversion carries over unchanged.
bool unpackVgm(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::string& error,
    const VgmConversionLimits& limits = {});

#endif
