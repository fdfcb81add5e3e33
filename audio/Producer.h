// A source of sound for the audio output (see Consumer.h and AudioOutput.h).
//
// Threading: next() is called on the audio thread only while active() is true; activate() and
// deactivate() may be called from any thread at any time (atomic, no lock). A consumer that read
// active() just before a deactivate() may still call next() once, so a producer that resets its
// read state after deactivating must wait for such a call itself.
#ifndef AUDIO_PRODUCER_H
#define AUDIO_PRODUCER_H

#include <atomic>

template <typename T> class Producer {
public:
    Producer() = default;
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;
    virtual ~Producer() = default;

    // The next `count` samples (interleaved stereo, so count is twice the frame count). The memory
    // stays valid until the next call. A null result is played as `count` zeros.
    virtual T* next(int count) = 0;

    bool active() const { return active_.load(); }
    void activate() { active_.store(true); }
    void deactivate() { active_.store(false); }

private:
    std::atomic<bool> active_ { true };
};

#endif
