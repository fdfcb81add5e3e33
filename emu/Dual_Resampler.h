// Frame-by-frame mix of an oversampled FM stream with a band-limited buffer at the output rate.
// Per frame the owner (play_frame) renders FM samples into the FIR input and runs its band-limited
// sources up to the frame's end; the FM stream is resampled to the output rate and the buffer is
// mixed in. Output that was not consumed stays for the next dual_play.
//
// Use: setup (the ratio), reset (the largest frame), resize (the frame), clear at track start,
// then dual_play. Not thread-safe; no allocation after reset.
#ifndef DUAL_RESAMPLER_H
#define DUAL_RESAMPLER_H

#include "Blip_Buffer.h"
#include "Fir_Resampler.h"

typedef short dsample_t;

class Dual_Resampler {
public:
    Dual_Resampler() = default;
    Dual_Resampler(const Dual_Resampler&) = delete;
    Dual_Resampler& operator=(const Dual_Resampler&) = delete;
    virtual ~Dual_Resampler() = default;

    // FM rate / output rate, roll-off and gain of the FIR; returns the ratio used.
    double setup(double oversample, double rolloff, double gain);
    // Sizes the buffers for frames of up to max_pairs stereo frames; after setup.
    krell_err_t reset(int max_pairs);
    // Frame length in stereo frames, at most what reset allowed (a larger one changes nothing).
    void resize(int pairs_per_frame);
    void clear();

    // Writes exactly count samples (count even) to out.
    void dual_play(long count, dsample_t* out, Blip_Buffer&);

protected:
    // Writes at least sample_count FM samples (interleaved stereo) to out, runs the band-limited
    // sources up to blip_time and returns the number of samples written.
    virtual int play_frame(blip_time_t blip_time, int sample_count, dsample_t* out) = 0;

    krell_vector<dsample_t> sample_buf; // one output frame after mixing
    int sample_buf_size = 0; // samples per frame, 2 x pairs
    int oversamples_per_frame = 0; // FM samples wanted per frame
    int buf_pos = 0; // read position in sample_buf; sample_buf_size when empty
    int resampler_size = 0; // capacity of the FIR input
    Fir_Resampler<12> resampler;

private:
    void play_frame_(Blip_Buffer&, dsample_t* out);
    void mix_samples(Blip_Buffer&, dsample_t* out);
};

#endif
