// The image that starts a track part-way: a device that cannot skip (the hardware, or a chip too
// slow to skip through) plays it with the target as its position offset.
//
// The image keeps the track's header (chips, clocks, total and loop samples, so positions fold as
// in the track), then: the PCM data block in effect at the target, commands without waits that
// set every chip to its state there (the last value written to each register, the PSG's latched
// tone and volume values, the Game Gear stereo mask, the DAC level, the four PCM channels' set-up,
// key-on states last), and the track's commands from the target on: the rest of a wait or a burst
// that spans the target, the rest of the pass, and for a looping track its loop once more as the
// image's own loop. The target counts played samples and may lie in any pass of the loop.
//
// What registers cannot restore: the phase of square waves and envelopes, the noise shift
// register (restarted by its write), and FM envelopes, which start again at their key-on.
//
// A pure function over bytes: never reads outside the image, whatever its header and commands
// claim; bounded work for any target (the loop is walked at most three more times). The work is
// done in plain C++ by the register-state walk of SeekWalk.h; this wraps it for Qt byte arrays.
#ifndef VGM_SEEKIMAGE_H
#define VGM_SEEKIMAGE_H

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace VGM {

struct SeekResult {
    QByteArray image; // empty on error
    QString error; // why there is no image
    uint32_t stateBytes = 0; // of the image: the state set-up, data block included
};

SeekResult seekImage(const QByteArray& vgm, uint32_t target);

} // namespace VGM

#endif
