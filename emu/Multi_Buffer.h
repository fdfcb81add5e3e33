// Channel buffers: the interface through which an emulator's voices reach band-limited buffers.
// The emulator asks for one channel (a centre / left / right triple of Blip_Buffers) per voice,
// synthesises into it, ends frames and reads interleaved stereo 16-bit samples back.
// Not thread-safe: the owning emulator serialises every call.
#ifndef MULTI_BUFFER_H
#define MULTI_BUFFER_H

#include "Blip_Buffer.h"

class Multi_Buffer {
public:
    explicit Multi_Buffer(int samples_per_frame);
    Multi_Buffer(const Multi_Buffer&) = delete;
    Multi_Buffer& operator=(const Multi_Buffer&) = delete;
    virtual ~Multi_Buffer() = default;

    // Output of one voice: all three buffers set, or (for a muted voice) all three null.
    struct channel_t {
        Blip_Buffer* center;
        Blip_Buffer* left;
        Blip_Buffer* right;
    };

    // Voice-type codes; 0 means none given, the voice index decides the routing.
    enum { type_index_mask = 0xFF };
    enum { wave_type = 0x100, noise_type = 0x200, mixed_type = wave_type | noise_type };

    // Accepts any voice count.
    virtual krell_err_t set_channel_count(int);
    virtual channel_t channel(int index, int type) = 0;
    // Implementations call this last with the rate and length their buffers ended up with.
    virtual krell_err_t set_sample_rate(long rate, int msec = blip_default_length);
    virtual void clock_rate(long) = 0;
    virtual void bass_freq(int) = 0;
    virtual void clear() = 0;
    virtual void end_frame(blip_time_t) = 0;
    // count is in 16-bit values, two per stereo frame; returns the number written.
    virtual long read_samples(blip_sample_t*, long count) = 0;
    // 16-bit values available, twice the frames.
    virtual long samples_avail() const = 0;

    // Changes whenever the routing changes; the owner then asks for every voice's channel again.
    unsigned channels_changed_count() const { return channels_changed_count_; }
    long sample_rate() const { return sample_rate_; }
    int length() const { return length_; }
    int samples_per_frame() const { return samples_per_frame_; }

protected:
    void channels_changed() { channels_changed_count_++; }

private:
    unsigned channels_changed_count_ = 1;
    long sample_rate_ = 0;
    int length_ = 0;
    int const samples_per_frame_;
};

#endif
