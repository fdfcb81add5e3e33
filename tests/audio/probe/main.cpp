// SPDX-License-Identifier: GPL-3.0-or-later
// audio-probe: what a device start does with the audio output, in a process of its own, so that a
// test can give it an ALSA configuration and read its standard error. Two starts: one on the
// default device, playing a moment and stopping, and one on a name no device has. Then a line of
// its own.
//   audio-probe          through AudioOutput
//   audio-probe --bare   Pa_Initialize and Pa_Terminate alone, to show what the libraries print
#include "AudioOutput.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) {
        Pa_Initialize();
        Pa_Terminate();
        return 0;
    }
    AudioOutput<short>* out = AudioOutput<short>::instance();
    out->init();
    const std::vector<std::string> names = out->devices();
    const int device = AudioOutput<short>::defaultDeviceIndex();
    out->open(device >= 0 && size_t(device) < names.size() ? names[size_t(device)] : "default", 256);
    out->start();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    out->stop();
    out->destroy();

    out = AudioOutput<short>::instance();
    out->init();
    out->open("no such device", 256);
    out->destroy();
    std::fprintf(stderr, "audio-probe: done\n");
    return 0;
}
