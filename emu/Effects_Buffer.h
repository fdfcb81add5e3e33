// Channel buffer of the VGM emulator: routes each voice by its type code to a centre / left /
// right triple of Blip_Buffers and mixes them to interleaved stereo, taking the cheaper mono path
// (centre buffer only) whenever no side buffer has been written recently.
//
// The configuration record also describes panned echo and reverb; this buffer does not render
// them: routing and mixing are the same whether effects_enabled is set or not. The delay lines are
// allocated and cleared so that the buffer's memory use does not depend on the setting.
#ifndef EFFECTS_BUFFER_H
#define EFFECTS_BUFFER_H

#include "Multi_Buffer.h"

class Effects_Buffer : public Multi_Buffer {
public:
    // center_only: route every side to the centre buffer and keep only three buffers.
    explicit Effects_Buffer(bool center_only = false);

    struct config_t {
        double pan_1; // -1.0 = left, 0 = centre, 1.0 = right
        double pan_2;
        double echo_delay; // ms
        double echo_level; // 0..1
        double reverb_delay; // ms
        double delay_variance; // ms, left and right delays differ by this
        double reverb_level; // 0..1
        bool effects_enabled;
    };

    // Builds a configuration from one depth value and applies it.
    void set_depth(double depth);
    virtual void config(config_t const&);
    config_t const& config() const { return config_; }

    krell_err_t set_sample_rate(long rate, int msec = blip_default_length) override;
    void clock_rate(long) override;
    void bass_freq(int) override;
    void clear() override;
    channel_t channel(int index, int type) override;
    // Routing entry (0 .. 2) that channel() returns for a voice.
    static int channel_entry(int index, int type);
    void end_frame(blip_time_t) override;
    long read_samples(blip_sample_t*, long) override;
    long samples_avail() const override;

    enum { max_buf_count = 7 };
    enum { echo_size = 4096, reverb_size = 16384 };

private:
    enum { chan_types_count = 3 };

    void mix_mono(blip_sample_t* out, long frames);
    void mix_stereo(blip_sample_t* out, long frames);

    Blip_Buffer bufs[max_buf_count]; // 0 centre, 1 left, 2 right; 3..6 kept in step, unused
    channel_t chan_types[chan_types_count];
    config_t config_;
    long stereo_remain; // output frames still to be mixed in stereo
    int buf_count;

    krell_vector<blip_sample_t> reverb_buf;
    int reverb_pos;
    krell_vector<blip_sample_t> echo_buf;
    int echo_pos;
};

#endif
