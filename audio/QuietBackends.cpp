// SPDX-License-Identifier: GPL-3.0-or-later
#include "QuietBackends.h"

#include <alsa/asoundlib.h>

#include <dlfcn.h>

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
}
