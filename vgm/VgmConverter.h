// SPDX-License-Identifier: GPL-3.0-or-later
// Turns a VGM image of the published format (1.00 to 1.71, plain or gzip-compressed) into an image
// in the Korvel's dialect that plays the same music on both device kinds.
//
// Plain C++ over bytes: no Qt, no device, no engine. What the dialect cannot express is left out
// and described in words a user understands. A file the device already plays as it stands comes
// back byte for byte (unchanged). Every size and count read from the input is checked against the
// limits before anything is allocated for it. DAC streams to the YM2612 play from held copies in
// the device's bank where that costs the link less than their writes, sounding sample for sample
// alike.
#ifndef VGM_VGMCONVERTER_H
#define VGM_VGMCONVERTER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The real device's link carries this many bytes a second: one paced single-byte SPI transfer
// every 40 microseconds, queries included.
constexpr uint32_t KorvelLinkBytesPerSecond = 25000;

// Held copies of DAC streams may make the device's bank at most this large. How much memory the
// Korvel has for its bank is not stated anywhere; the banks real Mega Drive files bring themselves,
// which the device must hold already, reach 77 KB, and a bound a little above that asks it for
// nothing those files do not ask for already.
constexpr size_t HeldCopiesMaxBankBytes = size_t(128) << 10;
// The bank crosses the link before the first note, so held copies may make that wait at most this
// long (or no longer than the file's own bank makes it already): about the pause between two tracks
// of a game; a longer silence after pressing play reads as a fault.
constexpr uint32_t HeldCopiesMaxUploadSeconds = 4;

// What a track's image costs the real device's link, as the stream player sends it: the leading
// data block is uploaded before the first note, the command bytes follow the music.
struct LinkFigures {
    uint32_t uploadBytes = 0; // the leading data block, head included
    uint64_t linkBytes = 0; // the upload and the command bytes of the track's length
    uint32_t peakByteRate = 0; // command bytes of the busiest second
    uint32_t averageByteRate = 0; // command bytes a second over the track's length

    double uploadSeconds() const { return double(uploadBytes) / KorvelLinkBytesPerSecond; }
};

// One command of the device's dialect as the device reads it: its whole length, which a caller
// holding fewer bytes has only in part, and the ticks it plays (as far as the bytes there tell).
struct DialectCommand {
    uint64_t length;
    uint64_t ticks;
};
DialectCommand dialectCommand(const uint8_t* p, size_t left);

// The figures of an image in the device's dialect. The track's length is the header's total
// samples; a looping track plays on into its loop for as long, a track of unknown length once to
// its end. Reads nothing outside the image, whatever its header and commands claim.
LinkFigures linkFigures(const uint8_t* image, size_t size);

struct VgmConversion {
    // The image to play: the input itself when unchanged, else the converted one. Empty on error.
    std::vector<uint8_t> image;
    // Why the input cannot be converted ("damaged gzip data", ...); empty on success.
    std::string error;
    // What could not be kept, one line each ("YM2151: not on the Korvel, 1650 commands left out").
    std::vector<std::string> dropped;
    // The image is byte for byte the input.
    bool unchanged = false;
    // What the image costs the real device's link (linkFigures of the image, unchanged or not).
    // peakByteRate is what the link must carry in the busiest second.
    uint32_t peakByteRate = 0;
    uint32_t averageByteRate = 0;
    uint32_t uploadBytes = 0;
    uint64_t linkBytes = 0;

    bool ok() const { return error.empty(); }
};

struct VgmConversionLimits {
    size_t maxInflated = size_t(256) << 20; // gzip output
    size_t maxImage = size_t(256) << 20; // the converted image; also all data banks together
    // DAC streams may play from held copies in the device's bank where that costs the link less;
    // false writes every stream write as its own command.
    bool heldCopies = true;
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
