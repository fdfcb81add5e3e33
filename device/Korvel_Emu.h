// The emulated Korvel: renders the VGM image it is given with the krell engine on a worker thread
// into a pair of buffers, one device buffer ahead of the sound card, and hands the samples to the
// audio output as its Producer<short>.
//
// Threads: every Korvel operation runs on the GUI thread; next() runs on the audio thread; the
// worker (Player) renders. The device mutex guards the engine and the worker's request (action and
// buffer index); the worker holds it for the whole rendering of a buffer and sleeps on the device's
// condition variable between requests. The read mutex guards the audio thread's read state (read
// offset, current buffer, hand-out copy, frames played); next() holds it for its whole call, so a
// GUI operation that takes it knows no callback is inside next(). Lock order: read, then device.
//
// Positions are stereo frames at 44100 per second; lengths come from the engine's track info.
#ifndef KORVEL_EMU_H
#define KORVEL_EMU_H

#include "Korvel.h"
#include "Producer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "Music_Emu.h"

class Korvel_Emu : public Korvel, public Producer<short> {
    Q_OBJECT

public:
    static constexpr int SampleRate = 44100;
    // With an audio buffer size of 0 the output lets PortAudio choose the callback size; the
    // device then renders buffers of the default size times the read buffer size, and next()
    // accepts callbacks of up to this many frames.
    static constexpr int MaxFreeCallbackFrames = 16384;

    // The rendering thread. A std::thread rather than a QThread: its start and join are then
    // visible to ThreadSanitizer, which cannot see the synchronisation inside the Qt library.
    class Player {
    public:
        enum Action { Idle = 0, Fill = 1, Quit = 2 };

        explicit Player(Korvel_Emu* device)
            : device_(device)
        {
        }
        // Runs run() on a new thread (priority inherited from the creating thread).
        void start()
        {
            thread_ = std::thread([this] { run(); });
        }
        // Waits for run() to return, without time limit.
        void wait()
        {
            if (thread_.joinable())
                thread_.join();
        }

        // All four with the device mutex held.
        void action(Action a) { action_ = a; }
        Action action() const { return action_; }
        void buffer(int index) { buffer_ = index; }
        int buffer() const { return buffer_; }

        // The thread body: sleeps until asked to fill a buffer or to quit.
        void run();

    private:
        Korvel_Emu* device_;
        std::thread thread_;
        Action action_ = Idle;
        int buffer_ = 0;
    };

    Korvel_Emu();
    ~Korvel_Emu() override;

    uint32_t position() override;
    void setPosition(float) override { }
    void play(const QByteArray& vgm, int startSample, int startByte, bool offsetOnly) override;
    void play() override;
    void pause() override;
    void stop() override;
    bool isPlaying() const override { return !stopped_; }
    bool isPaused() const override { return paused_; }
    bool canMuteVoices() const override { return true; }
    QStringList voiceNames() const override { return voiceNames_; }
    void setMutedVoices(int mask) override;
    int mutedVoices() const override { return mutedVoices_; }

    short* next(int count) override;

    // Read the settings and apply them. setBufferSizes() reallocates the buffers, the hand-out
    // buffer included, which a callback may still be reading after next() has returned: only while
    // no stream pulls from this device (it is meant for construction; the output's callback size
    // is fixed when its stream opens anyway).
    void setEqualizer();
    void setBufferSizes();

    // Output gain in percent (0..200), applied to every sample handed out, saturating; 100 leaves
    // the samples as the engine renders them. Any thread.
    void setVolume(int percent);
    int volume() const { return volume_; }

    // The frames between what is handed to the output and what the card plays: position() tells
    // what is heard, so it counts them as not yet played. 0 (the default) counts every frame
    // handed out. Any thread.
    void setOutputLatency(uint32_t frames) { outputLatency_ = frames; }

    // base with the treble and bass of the settings values (each clamped to -100..100).
    static krell_equalizer_t equalizer(int bass, int treble, const krell_equalizer_t& base);

    // Diagnostics for tests and benchmarks.
    int framesPerBuffer() const { return framesPerBuffer_; }
    // Fill requests made by next(): one per device buffer started.
    unsigned fillRequests() const { return fillRequests_; }
    // Device buffers whose rendering was not done when the callback came to play them.
    unsigned lateBuffers() const { return lateBuffers_; }
    // The mutex the engine is used under.
    std::mutex& deviceMutex() { return mutex_; }

private:
    // Queued from the audio thread when the frames handed out reach the end of the track.
    void endOfTrack();
    void fill(int index); // worker, device mutex held
    void startBuffer(); // audio thread, read mutex held
    void requestFill(std::unique_lock<std::mutex>& lock, int index, bool waitDone);
    struct EqualizerSettings {
        int bass, treble;
    };
    static EqualizerSettings equalizerSettings();
    void applyEqualizer(const EqualizerSettings& settings); // device mutex held
    bool logErr(const char* text);
    void logWarning();
    uint32_t frames(long ms) const;
    void skipFrames(int frames); // with the device's mutex held

    Music_Emu* engine_ = nullptr;
    krell_type_t engineType_;

    // Audio thread's read state (read mutex).
    std::vector<short> buffers_[2];
    std::vector<short> handout_;
    int current_ = 0;
    int readOffset_ = 0;
    int framesPerBuffer_ = 0;
    int samplesPerBuffer_ = 0;

    std::atomic<uint32_t> framesPlayed_ { 0 };
    uint32_t baseOffset_ = 0;
    std::atomic<bool> stopped_ { true };
    bool paused_ = false;
    track_info_t trackInfo_ {};
    bool haveTrack_ = false;
    bool offsetOnly_ = false;
    // A track has been started on the engine, so play() may be called on it (device mutex).
    bool engineReady_ = false;

    std::mutex readMutex_;
    std::mutex mutex_;
    std::condition_variable changed_; // a request was made or a fill was done (device mutex)
    Player* worker_ = nullptr;

    std::atomic<unsigned> fillRequests_ { 0 };
    // GUI thread only: the loaded track's voices, and the mask the engine was given.
    QStringList voiceNames_;
    int mutedVoices_ = 0;
    std::atomic<unsigned> lateBuffers_ { 0 };

    // Frames played at which the track is over (0: never by itself); the audio thread silences
    // what lies beyond and asks the GUI thread to stop, once.
    std::atomic<uint32_t> endFrames_ { 0 };
    std::atomic<bool> endReached_ { false };
    // The played length when the loop count limits a looping track (0: no limit). Positions are
    // then not folded: they run from 0 to this length.
    uint32_t playedLength_ = 0;
    // The length of a track without loop, in frames (0 when unknown).
    uint32_t length_ = 0;
    std::atomic<int> volume_ { 100 };
    std::atomic<uint32_t> outputLatency_ { 0 };
};

#endif
