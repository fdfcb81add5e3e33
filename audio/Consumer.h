// The pulling side of the audio output: at most two registered producers, not owned.
#ifndef AUDIO_CONSUMER_H
#define AUDIO_CONSUMER_H

#include "Producer.h"

template <typename T> class Consumer {
public:
    Consumer() = default;
    Consumer(const Consumer&) = delete;
    Consumer& operator=(const Consumer&) = delete;
    virtual ~Consumer() = default;

    // Registers p as producer A while A is free, otherwise as producer B (replacing any earlier B).
    // Only while no stream runs: the audio thread reads these pointers without a lock.
    void producer(Producer<T>* p)
    {
        if (!producerA_)
            producerA_ = p;
        else
            producerB_ = p;
    }

    Producer<T>* producerA() const { return producerA_; }
    Producer<T>* producerB() const { return producerB_; }

    // next(count) of the producer, or null when none is registered.
    T* consumeA(int count) { return producerA_ ? producerA_->next(count) : nullptr; }
    T* consumeB(int count) { return producerB_ ? producerB_->next(count) : nullptr; }

protected:
    // Only while no stream runs, as producer().
    void forgetProducers() { producerA_ = producerB_ = nullptr; }

private:
    Producer<T>* producerA_ = nullptr;
    Producer<T>* producerB_ = nullptr;
};

#endif
