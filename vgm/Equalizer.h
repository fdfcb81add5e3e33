// The emulated device's equalizer settings (bass and treble, -100..100) as engine values.
#ifndef VGM_EQUALIZER_H
#define VGM_EQUALIZER_H

#include <cmath>

namespace VGM {

struct EqualizerValues {
    double trebleDb; // treble equalization of the band-limited synthesis
    double bassHz;   // high-pass cut-off of the channel buffers
};

// bass: cut-off = trunc(2^(13 * (0.5 - b / 200)) + 2) Hz, so -100, 0, 100 give 8194, 92, 3 Hz.
// treble: t/100 of -50 dB below 0, of +5 dB above.
inline EqualizerValues equalizerFromSettings(int bass, int treble)
{
    EqualizerValues v;
    v.bassHz = static_cast<double>(static_cast<long>(std::pow(2.0, 13.0 * (0.5 - bass / 200.0)) + 2.0));
    v.trebleDb = treble < 0 ? (treble / 100.0) * 50.0 : (treble / 100.0) * 5.0;
    return v;
}

} // namespace VGM

#endif
