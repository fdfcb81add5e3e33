// SPDX-License-Identifier: GPL-3.0-or-later
// While PortAudio probes its host APIs (Pa_Initialize), the libraries behind them write to standard
// error by themselves: ALSA a line for every PCM of its configuration that does not open ("ALSA lib
// pcm.c:2666:(snd_pcm_open_noupdate) Unknown PCM cards.pcm.rear"), libjack five for the server that
// is not running ("Cannot connect to server socket err = No such file or directory", ...). They are
// no error of the program, and every device start would print them again. A QuietBackends object
// sends them nowhere for its lifetime through the libraries' own message hooks
// (snd_lib_error_set_handler; jack_set_error_function and jack_set_info_function), and puts the
// libraries' default hooks back when it goes, so that later messages of a stream in use still show.
// What a library beneath them prints with no hook to take it goes nowhere too: standard error
// points at /dev/null for the object's lifetime.
// PortAudio's error codes, which the audio output reports itself, and everything the program writes
// are untouched.
//
// Libjack is reached only when it is already in the process (PortAudio links it, or not): the
// program does not link JACK.
//
// The hooks are process-wide: use it on the thread that initialises PortAudio, around Pa_Initialize
// alone, while no stream runs.
#ifndef AUDIO_QUIETBACKENDS_H
#define AUDIO_QUIETBACKENDS_H

class QuietBackends {
public:
    QuietBackends();
    ~QuietBackends();
    QuietBackends(const QuietBackends&) = delete;
    QuietBackends& operator=(const QuietBackends&) = delete;

private:
    void* jack_ = nullptr; // libjack's handle while it is quieted
    int savedError_ = -1; // standard error while it points nowhere
};

#endif
