// AY-3-8910 PSG. Legend: TP = tone period register value, period = 16 x TP ticks per half cycle;
// NP = noise period (reg 6), EP = envelope period (regs 11-12), both 32 ticks a unit; mode =
// mixer bits of one channel (bit 0 tone off, bit 3 noise off); vol_mode = its level register;
// pos = envelope step, -48 .. -1 (the first 16 steps once, the last 32 repeating).
#include "Ay_Apu.h"

#include <cstring>

namespace {

const int period_factor = 16;           // ticks per tone period unit (half a cycle)
const int noise_env_factor = 32;        // ticks per noise or envelope period unit
const long inaudible_freq = 16384;      // tones above about this are not rendered
const int tone_off = 0x01;              // mixer bits of channel 0, shifted by the channel index
const int noise_off = 0x08;
const int env_flag = 0x10;              // level register: follow the envelope
const int shape_steps = 48;             // three segments of 16 steps
const int noise_taps = 0x12000;         // 17-bit noise register

// Amplitude per 4-bit level, about 3 dB a step: round(255 x 2^((n - 15) / 2)) for n >= 1.
const std::uint8_t amp_table[16] = {0, 2, 3, 4, 6, 8, 11, 16, 23, 32, 45, 64, 90, 128, 180, 255};

// Envelope shapes 8..15 as three 2-bit segment codes (bits 0-1 first segment): in each code the
// low bit is the level at the start of the segment (1 = high), the high bit the level at its end.
const std::uint8_t shape_codes[8] = {0x15, 0x01, 0x19, 0x3D, 0x2A, 0x3E, 0x26, 0x02};

// Fills out with the 48 amplitudes of the shape that a segment code describes: each segment
// ramps or holds over 16 steps.
void build_shape(std::uint8_t* out, int code)
{
    for (int segment = 0; segment < 3; segment++) {
        int level = (code & 1) ? 15 : 0;
        int step = ((code >> 1) & 1) - (code & 1);
        for (int i = 0; i < 16; i++) {
            *out++ = amp_table[level];
            level += step;
        }
        code >>= 2;
    }
}

} // namespace

Ay_Apu::Ay_Apu()
{
    for (int m = 7; m >= 0; m--)
        build_shape(env.modes[m], shape_codes[m]);
    output(nullptr);
    volume(1.0);
    reset();
}

void Ay_Apu::reset()
{
    last_time = 0;
    noise.delay = 0;
    noise.lfsr = 1;
    for (osc_t& osc : oscs) {
        osc.period = period_factor;
        osc.delay = 0;
        osc.last_amp = 0;
        osc.phase = 0;
    }
    std::memset(regs, 0, sizeof regs);
    regs[7] = 0xFF; // everything off
    write_data_(13, 0);
}

void Ay_Apu::volume(double v)
{
    synth_.volume(v * 0.7 / (osc_count * amp_range));
}

void Ay_Apu::treble_eq(blip_eq_t const& eq)
{
    synth_.treble_eq(eq);
}

void Ay_Apu::osc_output(int index, Blip_Buffer* b)
{
    krell_assert((unsigned) index < osc_count);
    oscs[index].output = b;
}

void Ay_Apu::output(Blip_Buffer* b)
{
    for (int i = 0; i < osc_count; i++)
        osc_output(i, b);
}

void Ay_Apu::write(blip_time_t time, int addr, int data)
{
    krell_assert((unsigned) addr < reg_count);
    run_until(time);
    write_data_(addr, data);
}

void Ay_Apu::end_frame(blip_time_t time)
{
    if (time > last_time)
        run_until(time);
    krell_assert(last_time >= time);
    last_time -= time;
}

void Ay_Apu::write_data_(int addr, int data)
{
    if (addr == 13) {
        // The shape register has four bits; shapes 0..7 act as 9 (falling) or 15 (rising).
        data &= 0x0F;
        if (!(data & 8))
            data = (data & 4) ? 15 : 9;
        env.wave = env.modes[data - 8];
        env.pos = -shape_steps;
        env.delay = 0;
    }
    regs[addr] = static_cast<std::uint8_t>(data);

    if (addr < 6) {
        int i = addr >> 1;
        osc_t& osc = oscs[i];
        blip_time_t period = (regs[i * 2 + 1] & 15) * (period_factor << 8) + regs[i * 2] * period_factor;
        if (!period)
            period = period_factor;
        // The transition under way keeps its start: only the next one moves.
        blip_time_t delay = osc.delay + period - osc.period;
        if (delay < 0)
            delay = 0;
        osc.delay = delay;
        osc.period = period;
    }
}

void Ay_Apu::run_until(blip_time_t const final_end_time)
{
    krell_assert(final_end_time >= last_time);

    blip_time_t noise_period = (regs[6] & 31) * noise_env_factor;
    if (!noise_period)
        noise_period = noise_env_factor;
    blip_time_t const old_noise_delay = noise.delay;
    std::uint32_t const old_noise_lfsr = noise.lfsr;

    blip_time_t env_period = (regs[12] * 0x100 + regs[11]) * noise_env_factor;
    if (!env_period)
        env_period = noise_env_factor;
    if (!env.delay)
        env.delay = env_period;

    for (int index = 0; index < osc_count; index++) {
        osc_t* const osc = &oscs[index];
        Blip_Buffer* const osc_output = osc->output;
        if (!osc_output)
            continue;
        osc_output->set_modified();

        int osc_mode = regs[7] >> index;

        // Tones the output cannot carry become a constant level at half volume.
        blip_time_t const period = osc->period;
        int half_vol = 0;
        blip_time_t const inaudible_period =
            static_cast<blip_time_t>((osc_output->clock_rate() + inaudible_freq) / (inaudible_freq * 2));
        if (period <= inaudible_period && !(osc_mode & tone_off)) {
            half_vol = 1;
            osc_mode |= tone_off;
        }

        // Level: fixed, or the envelope (split into its steps while it still moves).
        blip_time_t start_time = last_time;
        blip_time_t end_time = final_end_time;
        int const vol_mode = regs[8 + index];
        int volume = amp_table[vol_mode & 15] >> half_vol;
        int osc_env_pos = env.pos;
        if (vol_mode & env_flag) {
            volume = env.wave[osc_env_pos + shape_steps] >> half_vol;
            if (!(regs[13] & 1) || osc_env_pos < -32) {
                end_time = start_time + env.delay;
                if (end_time >= final_end_time)
                    end_time = final_end_time;
            } else if (!volume) {
                osc_mode = noise_off | tone_off;
            }
        } else if (!volume) {
            osc_mode = noise_off | tone_off;
        }

        // Tone: with the tone off only the phase keeps counting.
        blip_time_t time = start_time + osc->delay;
        if (osc_mode & tone_off) {
            blip_time_t count = (final_end_time - time + period - 1) / period;
            time += count * period;
            osc->phase ^= count & 1;
        }

        // Noise: a channel that does not use it sees a register that never gates.
        blip_time_t ntime = final_end_time;
        std::uint32_t noise_lfsr = 1;
        if (!(osc_mode & noise_off)) {
            ntime = start_time + old_noise_delay;
            noise_lfsr = old_noise_lfsr;
        }

        for (;;) {
            int amp = 0;
            if ((osc_mode | osc->phase) & 1 & ((osc_mode >> 3) | noise_lfsr))
                amp = volume;
            {
                int delta = amp - osc->last_amp;
                if (delta) {
                    osc->last_amp = static_cast<short>(amp);
                    synth_.offset(start_time, delta, osc_output);
                }
            }

            if (ntime < end_time || time < end_time) {
                // delta is the next change's magnitude with the sign of the last one.
                int delta = amp * 2 - volume;
                int const delta_non_zero = delta != 0;
                int phase = osc->phase | (osc_mode & tone_off);
                do {
                    // Noise up to the next tone transition.
                    blip_time_t end = end_time;
                    if (end_time > time)
                        end = time;
                    if (phase & delta_non_zero) {
                        while (ntime <= end) {
                            unsigned changed = noise_lfsr + 1;
                            noise_lfsr = (noise_lfsr >> 1) ^ ((noise_lfsr & 1) ? noise_taps : 0);
                            if (changed & 2) {
                                delta = -delta;
                                synth_.offset(ntime, delta, osc_output);
                            }
                            ntime += noise_period;
                        }
                    } else {
                        // Gate closed: the noise time skips forward.
                        blip_time_t remain = end - ntime;
                        blip_time_t count = remain / noise_period;
                        if (remain >= 0)
                            ntime += noise_period + count * noise_period;
                    }

                    // Tone up to the next noise step.
                    end = end_time;
                    if (end_time > ntime)
                        end = ntime;
                    if (noise_lfsr & delta_non_zero) {
                        while (time < end) {
                            delta = -delta;
                            synth_.offset(time, delta, osc_output);
                            time += period;
                        }
                        phase = delta > 0;
                    } else {
                        while (time < end) {
                            time += period;
                            phase ^= 1;
                        }
                    }
                } while (time < end_time || ntime < end_time);

                osc->last_amp = static_cast<short>((delta + volume) >> 1);
                if (!(osc_mode & tone_off))
                    osc->phase = static_cast<short>(phase);
            }

            if (end_time >= final_end_time)
                break;

            // Next envelope step.
            if (++osc_env_pos >= 0)
                osc_env_pos -= 32;
            volume = env.wave[osc_env_pos + shape_steps] >> half_vol;

            start_time = end_time;
            end_time += env_period;
            if (end_time > final_end_time)
                end_time = final_end_time;
        }
        osc->delay = time - final_end_time;

        if (!(osc_mode & noise_off)) {
            noise.delay = ntime - final_end_time;
            noise.lfsr = noise_lfsr;
        }
    }

    // The envelope advances with time whether or not a channel follows it.
    blip_time_t remain = final_end_time - last_time - env.delay;
    if (remain >= 0) {
        blip_time_t count = (remain + env_period) / env_period;
        env.pos += count;
        if (env.pos >= 0)
            env.pos = (env.pos & 31) - 32;
        remain -= count * env_period;
        krell_assert(-remain <= env_period);
    }
    env.delay = -remain;
    krell_assert(env.delay > 0);
    krell_assert(env.pos < 0);

    last_time = final_end_time;
}
