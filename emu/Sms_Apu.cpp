// SN76489 PSG. Legend: N = 10-bit tone value, period = 16 x N ticks per half cycle; attenuation
// 0..15 maps through volumes[]; the noise shifts every 2 x its period; latch = last byte written
// with bit 7 set (selects voice and register for the bytes that follow).
#include "Sms_Apu.h"

namespace {

// Amplitude per attenuation value (about 2 dB a step); 15 is off.
const unsigned char volumes[16] = {64, 50, 39, 31, 24, 19, 15, 12, 9, 7, 5, 4, 3, 2, 1, 0};

// Noise half-step periods in ticks for rate selections 0..2.
const int noise_periods[3] = {0x100, 0x200, 0x400};

// Periods up to this (tone values up to 8, above about 14 kHz) would only alias: not rendered.
const int inaudible_period = 128;

// Noise step when it follows a square whose tone value is 0.
const int min_noise_step = 16;

// The Master System's noise: taps on bits 0 and 3 of a 16-bit register.
const unsigned default_feedback = 0x0009;
const int default_noise_width = 16;
const unsigned noise_start = 0x8000;
const int max_noise_width = 32;

// Taps of the pattern's low width bits as the right-shifting register sees them: bit 0 of the
// pattern becomes bit width - 1.
unsigned reversed_taps(unsigned pattern, int width)
{
    unsigned taps = 0;
    for (int i = 0; i < width; i++)
        if ((pattern >> i) & 1)
            taps |= 1u << (width - 1 - i);
    return taps;
}

} // namespace

Sms_Osc::Sms_Osc()
{
    for (Blip_Buffer*& b : outputs)
        b = nullptr;
    output = nullptr;
    output_select = 3;
    delay = 0;
    last_amp = 0;
    volume = 0;
}

void Sms_Osc::reset()
{
    delay = 0;
    last_amp = 0;
    volume = 0;
    output_select = 3;
    output = outputs[output_select];
}

void Sms_Square::reset()
{
    period = 0;
    phase = 0;
    Sms_Osc::reset();
}

void Sms_Square::run(blip_time_t time, blip_time_t end_time)
{
    if (!volume || period <= inaudible_period) {
        if (last_amp) {
            synth->offset(time, -last_amp, output);
            last_amp = 0;
        }
        if (!period) {
            time = end_time;
        } else {
            // Keep the phase running so the tone resumes where the chip would be.
            time += delay;
            if (time < end_time) {
                int count = (end_time - time + period - 1) / period;
                phase = (phase + count) & 1;
                time += count * period;
            }
        }
    } else {
        int amp = phase ? volume : -volume;
        if (amp != last_amp) {
            synth->offset(time, amp - last_amp, output);
            last_amp = amp;
        }
        time += delay;
        if (time < end_time) {
            Blip_Buffer* const out = output;
            int delta = amp * 2;
            do {
                delta = -delta;
                synth->offset(time, delta, out);
                time += period;
                phase ^= 1;
            } while (time < end_time);
            last_amp = phase ? volume : -volume;
        }
    }
    delay = time - end_time;
}

void Sms_Noise::reset()
{
    period = &noise_periods[0];
    shifter = noise_start;
    feedback = 0x9000;
    Sms_Osc::reset();
}

void Sms_Noise::run(blip_time_t time, blip_time_t end_time)
{
    int amp = volume;
    if (shifter & 1)
        amp = -amp;
    if (amp != last_amp) {
        synth.offset(time, amp - last_amp, output);
        last_amp = amp;
    }

    time += delay;
    if (!volume)
        time = end_time;

    if (time < end_time) {
        Blip_Buffer* const out = output;
        unsigned const taps = static_cast<unsigned>(feedback);
        int step = *period * 2;
        if (!step)
            step = min_noise_step;
        int delta = amp * 2;
        do {
            // The output follows bit 0; it changes when bit 1 (shifted in next) differs.
            if ((shifter + 1) & 2) {
                delta = -delta;
                synth.offset(time, delta, out);
            }
            shifter = (shifter >> 1) ^ ((shifter & 1) ? taps : 0);
            time += step;
        } while (time < end_time);
        last_amp = delta >> 1;
    }
    delay = time - end_time;
}

Sms_Apu::Sms_Apu()
{
    for (int i = 0; i < 3; i++) {
        squares[i].synth = &square_synth;
        oscs[i] = &squares[i];
    }
    oscs[3] = &noise;
    last_time = 0;
    latch = 0;
    noise_feedback = 0;
    looped_feedback = 0;
    volume(1.0);
    reset(0, 0);
}

void Sms_Apu::volume(double v)
{
    // Four voices of up to 64 swinging both ways share the range, with some headroom.
    v = v * 0.85 / (osc_count * 64 * 2);
    square_synth.volume(v);
    noise.synth.volume(v);
}

void Sms_Apu::treble_eq(blip_eq_t const& eq)
{
    square_synth.treble_eq(eq);
    noise.synth.treble_eq(eq);
}

void Sms_Apu::osc_output(int index, Blip_Buffer* center, Blip_Buffer* left, Blip_Buffer* right)
{
    krell_assert((unsigned) index < osc_count);
    krell_assert((center && left && right) || (!center && !left && !right));
    Sms_Osc& osc = *oscs[index];
    osc.outputs[1] = right;
    osc.outputs[2] = left;
    osc.outputs[3] = center;
    osc.output = osc.outputs[osc.output_select];
}

void Sms_Apu::output(Blip_Buffer* center, Blip_Buffer* left, Blip_Buffer* right)
{
    for (int i = 0; i < osc_count; i++)
        osc_output(i, center, left, right);
}

void Sms_Apu::reset(unsigned feedback, int noise_width)
{
    last_time = 0;
    latch = 0;

    // A width the shifts cannot represent is as meaningless as 0: use the Master System's.
    if (!feedback || noise_width <= 0 || noise_width > max_noise_width) {
        feedback = default_feedback;
        noise_width = default_noise_width;
    }
    looped_feedback = static_cast<int>(1u << (noise_width - 1));
    noise_feedback = static_cast<int>(reversed_taps(feedback, noise_width));

    for (Sms_Square& sq : squares)
        sq.reset();
    noise.reset();
}

void Sms_Apu::run_until(blip_time_t end_time)
{
    krell_assert(end_time >= last_time);
    if (end_time > last_time) {
        for (int i = 0; i < 3; i++) {
            Sms_Square& sq = squares[i];
            if (sq.output) {
                sq.output->set_modified();
                sq.run(last_time, end_time);
            }
        }
        if (noise.output) {
            noise.output->set_modified();
            noise.run(last_time, end_time);
        }
        last_time = end_time;
    }
}

void Sms_Apu::write_data(blip_time_t time, int data)
{
    krell_assert((unsigned) data <= 0xFF);
    run_until(time);

    if (data & 0x80)
        latch = data;

    int index = (latch >> 5) & 3;
    if (latch & 0x10) {
        oscs[index]->volume = volumes[data & 15];
    } else if (index < 3) {
        Sms_Square& sq = squares[index];
        if (data & 0x80)
            sq.period = (sq.period & 0xFF00) | ((data & 0x0F) << 4);
        else
            sq.period = (sq.period & 0x00FF) | ((data & 0x3F) << 8);
    } else {
        int select = data & 3;
        if (select < 3)
            noise.period = &noise_periods[select];
        else
            noise.period = &squares[2].period;
        noise.feedback = (data & 0x04) ? noise_feedback : looped_feedback;
        noise.shifter = noise_start;
    }
}

void Sms_Apu::write_ggstereo(blip_time_t time, int data)
{
    krell_assert((unsigned) data <= 0xFF);
    run_until(time);

    for (int i = 0; i < osc_count; i++) {
        Sms_Osc& osc = *oscs[i];
        int flags = data >> i;
        Blip_Buffer* old_output = osc.output;
        osc.output_select = (flags & 1) | ((flags >> 3) & 2);
        osc.output = osc.outputs[osc.output_select];
        if (osc.output != old_output && osc.last_amp) {
            // Take the level out of the side it leaves; the next run puts it into the new one.
            if (old_output) {
                old_output->set_modified();
                square_synth.offset(time, -osc.last_amp, old_output);
            }
            osc.last_amp = 0;
        }
    }
}

void Sms_Apu::end_frame(blip_time_t end_time)
{
    if (end_time > last_time)
        run_until(end_time);
    krell_assert(last_time >= end_time);
    last_time -= end_time;
}
