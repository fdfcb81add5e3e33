// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide audio output: plays what at most two producers give on a sound card through
// PortAudio (44100 Hz, 2 channels interleaved, paInt16, output only, callback mode).
//
// Life: instance() -> init() -> open(name, frames) -> producer(p) -> start() <-> stop() -> destroy().
// destroy() deletes the object unless one of its steps fails: never keep the pointer across it;
// instance() then makes a fresh, uninitialised one with no producers.
//
// Threading: everything runs on the GUI thread except paCallback, which runs on PortAudio's audio
// thread. The producer pointers are written only while no stream runs; the producers' active flags
// are atomic. The callback neither allocates nor locks.
//
// Errors: every failing PortAudio call is written to standard error as "PortAudio error: " and
// PortAudio's text; the code is kept as lastError() and the state of the failed step is unchanged.
// What the sound libraries print by themselves while PortAudio probes them is not (QuietBackends.h).
#ifndef AUDIO_AUDIOOUTPUT_H
#define AUDIO_AUDIOOUTPUT_H

#include "Consumer.h"
#include "QuietBackends.h"

#include <portaudio.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

template <typename T> class AudioOutput : public Consumer<T> {
public:
    static constexpr double SampleRate = 44100.0;
    static constexpr int ChannelCount = 2;

    static AudioOutput<T>* instance()
    {
        if (!instance_)
            instance_ = new AudioOutput<T>();
        return instance_;
    }

    // Pa_Initialize. A second init() of an initialised output does nothing, so that one
    // Pa_Terminate in destroy() always balances it.
    void init()
    {
        if (inited_)
            return;
        PaError code;
        {
            const QuietBackends quiet;
            code = Pa_Initialize();
        }
        if (check(code))
            inited_ = true;
    }

    bool isInited() const { return inited_; }
    bool isOpen() const { return stream_ != nullptr; }
    bool isStarted() const { return started_; }
    int framesPerBuffer() const { return framesPerBuffer_; }
    PaError lastError() const { return lastError_; }

    // Every PortAudio device in index order (input-only ones too, so a name's position is its
    // index), made unique by uniqueNames().
    std::vector<std::string> devices() const
    {
        std::vector<std::string> names;
        const int count = Pa_GetDeviceCount();
        for (int index = 0; index < count; ++index) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
            names.emplace_back(info && info->name ? info->name : "");
        }
        uniqueNames(names);
        return names;
    }

    static int defaultDeviceIndex() { return Pa_GetDefaultOutputDevice(); }

    // Whether devices() lists `name` on a device with the stream's two output channels.
    bool canPlayOn(const std::string& name) const
    {
        const std::vector<std::string> names = devices();
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] != name)
                continue;
            const PaDeviceInfo* info = Pa_GetDeviceInfo(static_cast<PaDeviceIndex>(i));
            return info && info->maxOutputChannels >= ChannelCount;
        }
        return false;
    }

    // Numbers every name that a later name is a prefix of (equal names included): for each name i
    // with a counter c = 1, for each later name j that name i begins with, name i gets " #1" the
    // first time, then name j gets " #c" and c grows. Three "hw" become "hw #1", "hw #2", "hw #3".
    static void uniqueNames(std::vector<std::string>& names)
    {
        for (size_t i = 0; i < names.size(); ++i) {
            int c = 1;
            for (size_t j = i + 1; j < names.size(); ++j) {
                if (names[i].compare(0, names[j].size(), names[j]) != 0)
                    continue;
                if (c == 1) {
                    names[i] += " #1";
                    c = 2;
                }
                names[j] += " #" + std::to_string(c);
                ++c;
            }
        }
    }

    // Opens the output stream on the device called `name` in devices(). An unknown name gives the
    // index one past the last device, which PortAudio rejects (and that is reported). A frame count
    // of 0 (or less) lets PortAudio choose the callback size. An open stream is closed first.
    void open(const std::string& name, int framesPerBuffer)
    {
        if (stream_)
            close();
        framesPerBuffer_ = framesPerBuffer;
        started_ = false;

        const std::vector<std::string> names = devices();
        PaDeviceIndex device = static_cast<PaDeviceIndex>(names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) {
                device = static_cast<PaDeviceIndex>(i);
                break;
            }
        }

        PaStreamParameters output {};
        output.device = device;
        output.channelCount = ChannelCount;
        output.sampleFormat = paInt16;
        output.suggestedLatency = 0.0; // the device's lowest latency
        output.hostApiSpecificStreamInfo = nullptr;

        const unsigned long frames = framesPerBuffer > 0 ? static_cast<unsigned long>(framesPerBuffer)
                                                         : paFramesPerBufferUnspecified;
        PaStream* stream = nullptr;
        if (check(Pa_OpenStream(
                &stream, nullptr, &output, SampleRate, frames, paNoFlag, &AudioOutput::paCallback, nullptr)))
            stream_ = stream;
    }

    // Seconds between a sample handed to the stream and its leaving the card, as PortAudio
    // reports it for the open stream (0 when none is open).
    double outputLatency() const
    {
        const PaStreamInfo* info = stream_ ? Pa_GetStreamInfo(stream_) : nullptr;
        return info && info->outputLatency > 0 ? info->outputLatency : 0.0;
    }

    void start()
    {
        if (check(Pa_StartStream(stream_)))
            started_ = true;
    }

    void stop()
    {
        if (check(Pa_StopStream(stream_)))
            started_ = false;
    }

    // Closes the stream, terminates PortAudio and deletes this object. A failing step is reported
    // and ends destroy() there, leaving the object alive: so an output that was never initialised
    // (its init failed) survives a destroy() by whoever else finds it so, and its holder can still
    // stop and destroy it. Once no stream is open a kept object forgets its producers anyway: their
    // owner deletes them next, and a later stream must not call into them.
    void destroy()
    {
        if (stream_ && !close())
            return;
        if (!check(Pa_Terminate())) {
            this->forgetProducers();
            return;
        }
        inited_ = false;
        if (instance_ == this)
            instance_ = nullptr;
        delete this;
    }

    // out = a + b sample by sample, in 16 bits with wrap-around (no clipping); a null source counts
    // as zeros.
    static void mix(T* out, const T* a, const T* b, unsigned long count)
    {
        for (unsigned long k = 0; k < count; ++k) {
            const uint32_t sum = static_cast<uint32_t>(a ? a[k] : 0) + static_cast<uint32_t>(b ? b[k] : 0);
            out[k] = static_cast<T>(sum);
        }
    }

    // The stream callback: mixes the usable (registered and active) producers; an inactive
    // producer is not asked for samples. The stream never ends by itself.
    static int paCallback(const void* input, void* output, unsigned long frameCount,
        const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags, void* userData)
    {
        (void)input;
        (void)timeInfo;
        (void)userData;
        if (statusFlags & paOutputUnderflow)
            ++underflows_;
        AudioOutput<T>* self = instance_;
        T* out = static_cast<T*>(output);
        const unsigned long count = frameCount * ChannelCount;
        const T* a = nullptr;
        const T* b = nullptr;
        if (self) {
            Producer<T>* pa = self->producerA();
            Producer<T>* pb = self->producerB();
            if (pa && pa->active())
                a = self->consumeA(static_cast<int>(count));
            if (pb && pb->active())
                b = self->consumeB(static_cast<int>(count));
        }
        mix(out, a, b, count);
        return paContinue;
    }

    // Callbacks that PortAudio flagged as having run out of output in time, since the process began.
    static unsigned long outputUnderflows() { return underflows_; }

private:
    static inline std::atomic<unsigned long> underflows_ { 0 };

    AudioOutput() = default;
    ~AudioOutput() override = default;

    bool check(PaError code)
    {
        lastError_ = code;
        if (code == paNoError)
            return true;
        std::fprintf(stderr, "PortAudio error: %s\n", Pa_GetErrorText(code));
        return false;
    }

    bool close()
    {
        if (!check(Pa_CloseStream(stream_)))
            return false;
        stream_ = nullptr;
        started_ = false;
        return true;
    }

    static inline AudioOutput<T>* instance_ = nullptr;

    PaError lastError_ = paNoError;
    PaStream* stream_ = nullptr;
    bool inited_ = false;
    bool started_ = false;
    int framesPerBuffer_ = 0;
};

#endif
