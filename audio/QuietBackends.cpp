// SPDX-License-Identifier: GPL-3.0-or-later
#include "QuietBackends.h"

#include <alsa/asoundlib.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <initializer_list>

namespace {

void dropAlsaMessage(const char*, int, const char*, int, const char*, ...) { }

void dropJackMessage(const char*) { }

// libjack's jack_set_error_function and jack_set_info_function: a null function restores its default.
using JackMessageHook = void (*)(void (*)(const char*));

void setJackHooks(void* jack, void (*function)(const char*))
{
    for (const char* name : { "jack_set_error_function", "jack_set_info_function" }) {
        if (auto set = reinterpret_cast<JackMessageHook>(dlsym(jack, name)))
            set(function);
    }
}

} // namespace

QuietBackends::QuietBackends()
{
    // What the libraries below them write by themselves, with no hook to take it (Berkeley DB under
    // libjack's metadata database prints "Build signature doesn't match environment" when another
    // libjack build wrote it): standard error points nowhere for these few calls. The program's own
    // threads print nothing meanwhile (no device runs while the audio output initialises).
    std::fflush(stderr);
    savedError_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0); // a program started meanwhile keeps no copy
    if (savedError_ >= 0) {
        const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (nowhere >= 0) {
            ::dup2(nowhere, STDERR_FILENO);
            ::close(nowhere);
        } else {
            ::close(savedError_);
            savedError_ = -1;
        }
    }
    snd_lib_error_set_handler(&dropAlsaMessage);
    jack_ = dlopen("libjack.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (jack_)
        setJackHooks(jack_, &dropJackMessage);
}

QuietBackends::~QuietBackends()
{
    if (jack_) {
        setJackHooks(jack_, nullptr);
        dlclose(jack_);
    }
    snd_lib_error_set_handler(nullptr);
    if (savedError_ >= 0) {
        std::fflush(stderr);
        ::dup2(savedError_, STDERR_FILENO);
        ::close(savedError_);
    }
}
