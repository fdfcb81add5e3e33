// The sound cards of the application's tests: two capture devices paced like real cards (the
// first is also the default). ALSA reads its configuration once per process, so the test main
// makes them before anything initialises PortAudio.
#ifndef UI_AUDIO_ENV_H
#define UI_AUDIO_ENV_H

#include "AlsaCapture.h"

#include <QEventLoop>
#include <QTimer>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace uitest {

inline audiotest::AlsaCapture& captureDevices()
{
    static audiotest::AlsaCapture capture({ "marlinet_one", "marlinet_two" });
    return capture;
}

// Lets the program run (audio callbacks, timers) for a while.
inline void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The index of the first sample above the noise floor; the size when there is none.
inline size_t firstSound(const std::vector<int16_t>& samples)
{
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > 64)
            return i;
    return samples.size();
}

} // namespace uitest

#endif
