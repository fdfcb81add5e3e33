// TEMPORARY stand-in so the application compiles until the audio output lands; removed on merge.
#ifndef AUDIOOUTPUT_H
#define AUDIOOUTPUT_H

#include <atomic>
#include <string>
#include <vector>

template <typename T> class Producer {
public:
    virtual ~Producer() = default;
    virtual T* next(int count) = 0;
    bool active() const { return active_; }
    void activate() { active_ = true; }
    void deactivate() { active_ = false; }

private:
    std::atomic<bool> active_{true};
};

template <typename T> class Consumer {
public:
    void producer(Producer<T>* p)
    {
        if (!a_)
            a_ = p;
        else
            b_ = p;
    }
    Producer<T>* producerA() const { return a_; }
    Producer<T>* producerB() const { return b_; }

private:
    Producer<T>* a_ = nullptr;
    Producer<T>* b_ = nullptr;
};

template <typename T> class AudioOutput : public Consumer<T> {
public:
    static AudioOutput* instance()
    {
        if (!self_)
            self_ = new AudioOutput;
        return self_;
    }
    void init() { inited_ = true; }
    bool isInited() const { return inited_; }
    std::vector<std::string> devices() const { return {}; }
    static int defaultDeviceIndex() { return -1; }
    void open(const std::string&, int) {}
    void start() {}
    void stop() {}
    void destroy()
    {
        delete self_;
        self_ = nullptr;
    }

private:
    bool inited_ = false;
    static inline AudioOutput* self_ = nullptr;
};

#endif
