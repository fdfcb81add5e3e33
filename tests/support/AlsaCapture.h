// Stands in for the sound card the test machines lack: a private ALSA configuration whose PCMs
// write what PortAudio plays into FIFOs, each drained by a reader thread at the pace of a real
// card (44100 frames of 16-bit stereo per second, 176,400 bytes), so streams run in real time and
// the played sound can be checked.
//
// Construct it before Pa_Initialize: it points ALSA_CONFIG_PATH at its own configuration (the
// system's is not read at all) and restores the variable when it goes. Each named device is a
// `file` PCM over `null`; "default" (pcm.!default) captures into the first one. PortAudio lists
// the devices by these names, in this order, followed by "default".
#ifndef ALSA_CAPTURE_H
#define ALSA_CAPTURE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace audiotest {

class AlsaCapture {
public:
    static constexpr int BytesPerSecond = 176400;
    // What this card holds between PortAudio and what it plays that no driver reports to
    // PortAudio (the pipe, full while a stream runs): a real card's driver reports its whole buffer.
    static constexpr int UnreportedFrames = 1024;

    explicit AlsaCapture(std::vector<std::string> names = { "marlinet_capture" });
    ~AlsaCapture();
    AlsaCapture(const AlsaCapture&) = delete;
    AlsaCapture& operator=(const AlsaCapture&) = delete;

    const std::vector<std::string>& names() const { return names_; }
    // Interleaved stereo samples captured so far on device `index` (0: the first name, also the
    // default device).
    std::vector<int16_t> samples(size_t index = 0) const;
    // Bytes captured so far on that device.
    size_t bytes(size_t index = 0) const;
    // Forgets what was captured so far.
    void clear(size_t index = 0);

private:
    struct Sink {
        std::string fifo;
        int fd = -1;
        mutable std::mutex mutex;
        std::vector<uint8_t> data;
        std::thread reader;
    };
    void drain(Sink& sink);

    std::vector<std::string> names_;
    std::string dir_;
    std::string oldConfig_;
    bool hadOldConfig_ = false;
    std::vector<std::unique_ptr<Sink>> sinks_;
    std::atomic<bool> quit_ { false };
};

} // namespace audiotest

#endif
