// The capture devices of the whole test program. ALSA reads its configuration once per process,
// so every test that initialises PortAudio calls captureDevices() first.
#ifndef AUDIO_ENV_H
#define AUDIO_ENV_H

#include "AlsaCapture.h"

#include <string>

namespace audiotest {

// "marlinet_capture" (also the default device), then "HDA Intel" and "HDA" for the naming tests.
inline AlsaCapture& captureDevices()
{
    static AlsaCapture capture({ "marlinet_capture", "HDA Intel", "HDA" });
    return capture;
}

inline const std::string CaptureDevice = "marlinet_capture";

} // namespace audiotest

#endif
