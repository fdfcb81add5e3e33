// The sound cards of the application's tests: two capture devices paced like real cards (the
// first is also the default). ALSA reads its configuration once per process, so the test main
// makes them before anything initialises PortAudio.
#ifndef UI_AUDIO_ENV_H
#define UI_AUDIO_ENV_H

#include "AlsaCapture.h"

namespace uitest {

inline audiotest::AlsaCapture& captureDevices()
{
    static audiotest::AlsaCapture capture({ "marlinet_one", "marlinet_two" });
    return capture;
}

} // namespace uitest

#endif
