// The dense benchmark streams: 60 s for each chip with every voice changing note ten times a
// second. The benchmarks time them and the render-hash test pins their output, so both must see
// the very same bytes.
#ifndef DENSE_STREAMS_H
#define DENSE_STREAMS_H

#include "VgmBuilder.h"

#include <string>
#include <vector>

namespace vgmtest {

struct DenseStream {
    std::string name; // "SN76489", "AY-3-8910", "YM2612", "YM2413"
    std::string fileName; // e.g. "dense-ym2612.vgm", for writing them out
    Bytes image;
};

// Seconds of music in each stream.
constexpr int DenseSeconds = 60;

// The four streams, in the order above. They draw on one pseudo-random sequence in that order,
// so each stream depends on the ones before it: always build them together.
std::vector<DenseStream> denseStreams();

} // namespace vgmtest

#endif
