#include "Vgm_Emu_Impl.h"

#include <climits>
#include <cstring>

namespace {

// Command codes.
enum {
    cmd_gg_stereo = 0x4F,
    cmd_psg = 0x50,
    cmd_ym2413 = 0x51,
    cmd_ym2612_port0 = 0x52,
    cmd_ym2612_port1 = 0x53,
    cmd_delay = 0x61,
    cmd_delay_735 = 0x62,
    cmd_delay_882 = 0x63,
    cmd_short_delay_byte = 0x64,
    cmd_end = 0x66,
    cmd_data_block = 0x67,
    cmd_short_delay = 0x70,
    cmd_pcm_delay = 0x80,
    cmd_pcm_burst = 0x96,
    cmd_inline_burst = 0x97,
    cmd_ay8910 = 0xA0,
    cmd_pcm_length = 0xD0,
    cmd_pcm_offset = 0xE0,
    cmd_pcm_shift = 0xF0,
};

enum { ym2612_dac_port = 0x2A, ym2612_dac_enable = 0x2B };
enum { ay_reg_count = 16 };
const std::uint32_t pcm_stop_offset = 0xFFFFFFFF;

unsigned get_le16(const std::uint8_t* p) { return p[0] | unsigned(p[1]) << 8; }

std::uint32_t get_le32(const std::uint8_t* p)
{
    return p[0] | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

} // namespace

Vgm_Emu_Impl::Vgm_Emu_Impl()
{
    reset();
}

Vgm_Emu_Impl::~Vgm_Emu_Impl() = default;

void Vgm_Emu_Impl::reset()
{
    for (Pcm_Channel& ch : pcm)
        ch = Pcm_Channel();
}

void Vgm_Emu_Impl::stop_burst()
{
    burst_count = 0;
    burst_done = 0;
    burst_inline = nullptr;
}

void Vgm_Emu_Impl::start_stream(const std::uint8_t* start)
{
    dac_disabled = 0;
    dac_amp = 0;
    vgm_time = 0;
    pos = start;
    stop_burst();
}

int Vgm_Emu_Impl::command_len(int command)
{
    switch (command >> 4) {
    case 0x3:
    case 0x4:
        return 2;
    case 0x5:
    case 0xA:
    case 0xB:
        return 3;
    case 0xC:
    case 0xD:
        return 4;
    case 0xE:
    case 0xF:
        return 5;
    }
    return 1;
}

int Vgm_Emu_Impl::to_fm_time(int t) const
{
    // The product is taken in 32 bits, as the frame lengths keep it well inside.
    return static_cast<int>((fm_time_offset + static_cast<int>(unsigned(t) * unsigned(fm_time_factor))) >> fm_time_bits);
}

int Vgm_Emu_Impl::to_blip_time(int t) const
{
    return static_cast<int>(unsigned(t) * unsigned(blip_time_factor)) >> blip_time_bits;
}

blip_time_t Vgm_Emu_Impl::psg_time(int t) const
{
    // Rounding of the buffer's clock factor can put the last ticks of an FM frame a clock or two
    // past the frame's end; such writes land at the end instead.
    blip_time_t b = to_blip_time(t);
    return b < blip_frame_end ? b : blip_frame_end;
}

void Vgm_Emu_Impl::write_pcm(int t, int amp)
{
    int old = dac_amp;
    dac_amp = amp;
    if (old >= 0) {
        if (dac_audible)
            dac_synth.offset(psg_time(t), amp - old, &blip_buf);
    } else {
        // The first value after the DAC is enabled only sets the level; while disabled it stays negative.
        dac_amp |= dac_disabled;
    }
}

int Vgm_Emu_Impl::pcm_read()
{
    int sum = 0;
    for (Pcm_Channel& ch : pcm) {
        if (!ch.playing)
            continue;
        if (ch.pos >= pcm_bank.size()) {
            ch.playing = false;
            continue;
        }
        int s = pcm_bank[ch.pos];
        ++ch.pos;
        if (ch.length && ch.pos == ch.start + ch.length)
            ch.playing = false;
        int shift = ch.shift < 31 ? ch.shift : 31;
        sum += (s - 128) >> shift;
    }
    sum += 128;
    if (sum < 0)
        sum = 0;
    if (sum > 255)
        sum = 255;
    return sum;
}

void Vgm_Emu_Impl::set_pcm_offset(Pcm_Channel& ch, std::uint32_t offset)
{
    if (offset == pcm_stop_offset || offset >= pcm_bank.size()) {
        ch.playing = false;
        return;
    }
    ch.playing = true;
    ch.start = offset;
    ch.pos = offset;
}

void Vgm_Emu_Impl::run_burst(int& t, int end_time)
{
    while (burst_done < burst_count && t < end_time) {
        if (burst_inline) {
            write_pcm(t, *burst_inline++);
            t += 2; // inline samples play at 22050 Hz
        } else {
            write_pcm(t, pcm_read());
            t += 1;
        }
        ++burst_done;
    }
    if (burst_done >= burst_count)
        stop_burst();
}

int Vgm_Emu_Impl::run_commands(int end_time)
{
    int t = vgm_time;
    if (burst_count) {
        run_burst(t, end_time);
    } else if (!pos || pos >= data_end) {
        vgm_time = 0;
        return to_blip_time(end_time);
    }

    const std::uint8_t* p = pos;
    const std::uint8_t* const end = data_end;
    int loop_time = -1; // time of the last jump to the loop start in this call
    while (t < end_time && p < end) {
        int cmd = *p++;
        // Operand bytes available. Lengths in the data reach 0xFFFFFFFF, so they are compared in
        // 64 bits before the position moves by them.
        const std::uint64_t left = static_cast<std::uint64_t>(end - p);
        // Operands that run past the end of the data end the stream there.
#define NEED(n)                        \
    if (left < std::uint64_t(n)) {     \
        p = end;                       \
        break;                         \
    }
        switch (cmd) {
        case cmd_end:
            if (loop_time == t) {
                p = end; // a loop that takes no time would never finish
                break;
            }
            loop_time = t;
            p = loop_begin;
            break;

        case cmd_delay_735:
            t += 735;
            break;

        case cmd_delay_882:
            t += 882;
            break;

        case cmd_delay:
            NEED(2);
            t += get_le16(p);
            p += 2;
            break;

        case cmd_short_delay_byte:
            NEED(1);
            t += *p++;
            break;

        case cmd_gg_stereo:
            NEED(1);
            psg.write_ggstereo(psg_time(t), *p++);
            break;

        case cmd_psg:
            NEED(1);
            psg.write_data(psg_time(t), *p++);
            break;

        case cmd_ym2413:
            NEED(2);
            if (ym2413.run_until(to_fm_time(t)))
                ym2413.write(p[0], p[1]);
            p += 2;
            break;

        case cmd_ym2612_port0:
            NEED(2);
            if (p[0] == ym2612_dac_port) {
                write_pcm(t, p[1]);
            } else if (ym2612.run_until(to_fm_time(t))) {
                if (p[0] == ym2612_dac_enable) {
                    dac_disabled = ((p[1] >> 7) & 1) - 1;
                    dac_amp |= dac_disabled;
                }
                ym2612.write0(p[0], p[1]);
            }
            p += 2;
            break;

        case cmd_ym2612_port1:
            NEED(2);
            if (ym2612.run_until(to_fm_time(t)))
                ym2612.write1(p[0], p[1]);
            p += 2;
            break;

        case cmd_data_block: {
            NEED(6);
            std::uint32_t size = get_le32(p + 2);
            NEED(6 + std::uint64_t(size));
            if (pcm_bank.resize(size)) {
                set_warning("Out of memory");
                pcm_bank.clear();
            } else if (size) {
                std::memcpy(pcm_bank.begin(), p + 6, size);
            }
            // Offsets into the old bank mean nothing in the new one.
            for (Pcm_Channel& ch : pcm)
                ch.playing = false;
            p += 6 + std::size_t(size);
            break;
        }

        case cmd_pcm_burst: {
            NEED(4);
            // The count is a signed 32-bit value: a negative one plays nothing.
            std::uint32_t count = get_le32(p);
            burst_count = count <= INT_MAX ? count : 0;
            burst_done = 0;
            burst_inline = nullptr;
            p += 4;
            run_burst(t, end_time);
            break;
        }

        case cmd_inline_burst: {
            NEED(5);
            std::uint32_t count = get_le32(p + 1);
            NEED(5 + std::uint64_t(count));
            burst_count = count;
            burst_done = 0;
            burst_inline = p + 5;
            p += 5 + std::size_t(count);
            run_burst(t, end_time);
            break;
        }

        case cmd_ay8910:
            NEED(2);
            // Bit 7 of the register byte addresses a second chip, which the device does not have.
            if (p[0] < ay_reg_count)
                ay.write(psg_time(t), p[0], p[1]);
            p += 2;
            break;

        default:
            switch (cmd & 0xF0) {
            case cmd_short_delay:
                t += (cmd & 0x0F) + 1;
                break;

            case cmd_pcm_delay:
                write_pcm(t, pcm_read());
                t += cmd & 0x0F;
                break;

            case 0x50: // other chips
                NEED(2);
                p += 2;
                break;

            case cmd_pcm_length:
                NEED(2);
                if ((cmd & 0x0F) < pcm_channel_count)
                    pcm[cmd & 0x0F].length = static_cast<std::uint16_t>(get_le16(p));
                p += 2;
                break;

            case cmd_pcm_offset:
                NEED(4);
                if ((cmd & 0x0F) < pcm_channel_count)
                    set_pcm_offset(pcm[cmd & 0x0F], get_le32(p));
                p += 4;
                break;

            case cmd_pcm_shift:
                NEED(1);
                if ((cmd & 0x0F) < pcm_channel_count)
                    pcm[cmd & 0x0F].shift = *p;
                p += 1;
                break;

            default:
                set_warning("Unknown stream event");
                NEED(command_len(cmd) - 1);
                p += command_len(cmd) - 1;
                break;
            }
        }
#undef NEED
    }
    pos = p;

    if (t >= end_time)
        t -= end_time;
    vgm_time = t;
    return to_blip_time(end_time);
}

krell_err_t Vgm_Emu_Impl::run_clocks(blip_time_t& clocks, int msec)
{
    // Without an FM chip the frame is the channel buffer's length; writes need no limit then.
    blip_frame_end = INT_MAX;
    clocks = run_commands(static_cast<int>(static_cast<long long>(msec) * vgm_rate / 1000));
    psg.end_frame(clocks);
    ay.end_frame(clocks);
    return nullptr;
}

int Vgm_Emu_Impl::play_frame(blip_time_t blip_time, int sample_count, short* buf)
{
    // Ticks to run so that the FM chip renders at least min_pairs sample pairs.
    int min_pairs = sample_count >> 1;
    int vgm_time_end = static_cast<int>((static_cast<long long>(min_pairs) << fm_time_bits) / fm_time_factor) - 1;
    krell_assert(to_fm_time(vgm_time_end) <= min_pairs);
    int pairs;
    while ((pairs = to_fm_time(vgm_time_end)) < min_pairs)
        ++vgm_time_end;

    if (ym2612.enabled()) {
        ym2612.begin_frame(buf);
        std::memset(buf, 0, static_cast<size_t>(pairs) * 2 * sizeof *buf);
    } else if (ym2413.enabled()) {
        ym2413.begin_frame(buf);
    }

    blip_frame_end = blip_time;
    run_commands(vgm_time_end);
    ym2612.run_until(pairs);
    ym2413.run_until(pairs);

    fm_time_offset = (vgm_time_end * fm_time_factor + fm_time_offset) - (static_cast<long>(pairs) << fm_time_bits);

    psg.end_frame(blip_time);
    ay.end_frame(blip_time);

    return pairs * 2;
}
