/*
 * Turns a six-byte file image into a square wave by adding amplitude steps to a Blip_Buffer.
 * Loading sets the half period and amplitude, starting a track resets the wave, and each
 * run_clocks call places the transitions that fall within its frame.
 */
#include "SquareEmu.h"

#include <new>

namespace {
const krell_type_t_ square_type = { "Square Test", 1, &SquareEmu::create, nullptr, "SQR", krell_flag_effects_buffer };
const char* const square_names[] = { "Square" };
} // namespace

SquareEmu::SquareEmu()
{
    set_type(&square_type);
    synth_.volume(0.25 / 255); // amplitude 255 is about half of full scale
}

Music_Emu* SquareEmu::create() { return new (std::nothrow) SquareEmu; }

krell_type_t SquareEmu::type_record() { return &square_type; }

krell_err_t SquareEmu::load_mem_(const unsigned char* data, long size)
{
    if (size < 6 || data[0] != 'S' || data[1] != 'Q' || data[2] != 'R')
        return "Wrong file type for this emulator";
    half_period_ = data[3] | data[4] << 8;
    amp_ = data[5];
    set_voice_count(1);
    set_voice_names(square_names);
    return setup_buffer(square_clock_rate);
}

krell_err_t SquareEmu::start_track_(int track)
{
    RETURN_ERR(Classic_Emu::start_track_(track));
    phase_ = 1;
    last_amp_ = 0;
    next_ = 0;
    return nullptr;
}

void SquareEmu::set_voice(int, Blip_Buffer* center, Blip_Buffer*, Blip_Buffer*) { out_ = center; }

void SquareEmu::update_eq(const blip_eq_t& eq)
{
    last_treble = eq.treble;
    synth_.treble_eq(eq);
}

krell_err_t SquareEmu::run_clocks(blip_time_t& clocks, int)
{
    ++frames;
    // With a half period of zero the loop would never advance, so such a file stays silent.
    if (half_period_ > 0) {
        for (; next_ < clocks; next_ += half_period_) {
            int amp = (phase_ ? amp_ : -amp_);
            phase_ ^= 1;
            if (out_ && amp != last_amp_) {
                synth_.offset(next_, amp - last_amp_, out_);
                out_->set_modified();
            }
            // Without an output the level is left alone, so the next step is still measured from
            // the last one written.
            if (out_)
                last_amp_ = amp;
        }
        // Carries the remainder into the coming frame: with a half period of 300 and 1000 clocks,
        // 1200 becomes 200.
        next_ -= clocks;
    }
    return nullptr;
}
