#include "Vgm_Emu.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Header offsets.
enum {
    hdr_version = 0x08,
    hdr_sn76489_clock = 0x0C,
    hdr_ym2413_clock = 0x10,
    hdr_gd3_offset = 0x14,
    hdr_total_samples = 0x18,
    hdr_loop_offset = 0x1C,
    hdr_loop_samples = 0x20,
    hdr_sn76489_feedback = 0x28,
    hdr_sn76489_width = 0x2A,
    hdr_ym2612_clock = 0x2C,
    hdr_data_offset = 0x34,
};

// Versions up to 1.0F give one clock for whichever FM chip the file uses; versions after 1.4F
// may place the command data elsewhere than 0x40.
const unsigned last_shared_clock_version = 0x10F;
const unsigned first_data_offset_version = 0x150;

const char* const psg_voice_names[] = { "Square 1", "Square 2", "Square 3", "Noise" };
const char* const fm_voice_names[] = { "FM 1", "FM 2", "FM 3", "FM 4", "FM 5", "FM 6", "PCM", "PSG" };
const int vgm_voice_types[] = { 0x101, 0x100, 0x102, 0x200, 0, 0, 0, 0 };

enum { psg_voice_count = 4, fm_voice_count = 8 };
enum { fm_dac_bit = 0x40, fm_psg_bit = 0x80 }; // mute mask bits with an FM chip

const long vgm_tick_rate = 44100;
const long default_psg_rate = 3579545;
const double fm_oversample = 1.5;
const double fm_rolloff = 0.99;
const double fm_gain = 3.0;
const double psg_volume_with_fm = 0.405;
const double dac_volume = 0.001306640625;
const int blip_buf_msec = 1000 / 30;

// Clock fields carry flags in their top bits (a second chip, a chip variant); the device has
// one chip of each kind and ignores them.
const std::uint32_t clock_mask = 0x3FFFFFFF;
// Clocks the chips can be emulated at: the SN76489 clock is also the time base of the AY-3-8910
// and the DAC, whose 12-bit tick factors stay inside 32 bits only up to about 10 MHz.
const long min_psg_rate = 100000;
const long max_psg_rate = 10000000;
const long min_fm_clock = 1000000;
const long max_fm_clock = 40000000;

const char wrong_file_type[] = "Wrong file type for this emulator";

unsigned get_le16(const unsigned char* p) { return p[0] | unsigned(p[1]) << 8; }

std::uint32_t get_le32(const unsigned char* p)
{
    return p[0] | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// A header offset field counts from the field itself. Offsets reach 0xFFFFFFFF: the sum is taken
// in 64 bits and compared with the file's size before it is ever added to a pointer.
std::uint64_t field_target(int field, std::uint32_t offset)
{
    return std::uint64_t(field) + offset;
}

// Sample counts of the header (up to 0xFFFFFFFF at 44100 per second) in milliseconds.
long samples_to_msec(std::uint32_t samples)
{
    return static_cast<long>(std::uint64_t(samples) * 10 / 441);
}

long fm_clock(const unsigned char* header, int offset)
{
    long clock = static_cast<long>(get_le32(header + offset) & clock_mask);
    return clock >= min_fm_clock && clock <= max_fm_clock ? clock : 0;
}

// Reads one GD3 string (UTF-16LE, ended by a 16-bit 0) into out, characters above 0xFF as '?';
// returns the position after it. A string cut off by the end of the data loses its last character.
const unsigned char* read_gd3_string(const unsigned char* p, const unsigned char* end, char* out)
{
    char text[track_info_t::max_field];
    long count = 0; // characters of the string, also those beyond the field
    bool terminated = false;
    while (end - p >= 2) {
        unsigned c = get_le16(p);
        p += 2;
        if (!c) {
            terminated = true;
            break;
        }
        if (count < track_info_t::max_field - 1)
            text[count] = c > 0xFF ? '?' : static_cast<char>(c);
        ++count;
    }
    if (!terminated && count)
        --count;
    text[count < track_info_t::max_field - 1 ? count : track_info_t::max_field - 1] = 0;
    if (out)
        Krell_File::copy_field_(out, text);
    return p;
}

Music_Emu* new_vgm_emu() { return new (std::nothrow) Vgm_Emu; }

const krell_type_t_ vgm_type_record = {
    "Sega SMS/Genesis", 1, &new_vgm_emu, nullptr, "VGM", krell_flag_effects_buffer,
};

} // namespace

const krell_type_t krell_vgm_type = &vgm_type_record;

Music_Emu* Vgm_Emu::create() { return new_vgm_emu(); }

Vgm_Emu::Vgm_Emu()
{
    set_type(krell_vgm_type);
    set_voice_types(vgm_voice_types);
    set_silence_lookahead(1);
    krell_equalizer_t eq = equalizer();
    eq.treble = -14.0;
    eq.bass = 80.0;
    set_default_equalizer(eq);
}

Vgm_Emu::~Vgm_Emu() = default;

void Vgm_Emu::unload()
{
    stop_burst();
    file_begin = nullptr;
    loop_begin = nullptr;
    data_end = nullptr;
    pos = nullptr;
    psg_rate = 0;
    uses_fm_ = false;
    Vgm_Emu_Impl::unload();
}

long Vgm_Emu::data_start() const
{
    const std::uint64_t size = static_cast<std::uint64_t>(data_end - file_begin);
    std::uint64_t start = header_size;
    std::uint32_t offset = get_le32(file_begin + hdr_data_offset);
    if (get_le32(file_begin + hdr_version) >= first_data_offset_version && offset)
        start = field_target(hdr_data_offset, offset);
    return static_cast<long>(start < size ? start : size);
}

krell_err_t Vgm_Emu::load_mem_(const unsigned char* data, long size)
{
    if (size <= header_size || std::memcmp(data, "Vgm ", 4))
        return wrong_file_type;

    stop_burst();
    file_begin = data;
    data_end = data + size;
    psg_rate = static_cast<long>(get_le32(data + hdr_sn76489_clock) & clock_mask);
    if (psg_rate < min_psg_rate || psg_rate > max_psg_rate)
        psg_rate = default_psg_rate; // 0 means the usual clock; others cannot be emulated
    blip_buf.clock_rate(psg_rate);

    loop_begin = data_end;
    if (std::uint32_t loop_offset = get_le32(data + hdr_loop_offset)) {
        // A loop start past the end of the file means the file does not loop.
        std::uint64_t loop_start = field_target(hdr_loop_offset, loop_offset);
        if (loop_start < static_cast<std::uint64_t>(size))
            loop_begin = data + loop_start;
    }

    set_voice_count(psg_voice_count);
    RETURN_ERR(setup_fm());
    set_voice_names(uses_fm_ ? fm_voice_names : psg_voice_names);
    return setup_buffer(psg_rate);
}

krell_err_t Vgm_Emu::setup_fm()
{
    long ym2612_clock = fm_clock(file_begin, hdr_ym2612_clock);
    long ym2413_clock = fm_clock(file_begin, hdr_ym2413_clock);

    if (ym2413_clock && get_le32(file_begin + hdr_version) <= last_shared_clock_version) {
        // The old header has one FM clock: the first FM command tells which chip it belongs to.
        const unsigned char* p = file_begin + header_size;
        bool done = false;
        while (!done && p < data_end) {
            std::uint64_t len; // a data block's size field reaches 0xFFFFFFFF
            switch (*p) {
            case 0x50:
            case 0x64:
                len = 2;
                break;
            case 0x61:
                len = 3;
                break;
            case 0x67:
                if (data_end - p < 7)
                    return setup_fm_chips(ym2612_clock, ym2413_clock);
                len = 7 + std::uint64_t(get_le32(p + 3));
                break;
            case 0x51:
                ym2612_clock = 0;
                done = true;
                continue;
            case 0x52:
            case 0x53:
                ym2612_clock = ym2413_clock;
                ym2413_clock = 0;
                done = true;
                continue;
            case 0x54:
                ym2612_clock = 0;
                ym2413_clock = 0;
                done = true;
                continue;
            case 0x66:
                done = true;
                continue;
            default:
                len = command_len(*p);
                break;
            }
            if (len > static_cast<std::uint64_t>(data_end - p))
                break;
            p += len;
        }
    }
    return setup_fm_chips(ym2612_clock, ym2413_clock);
}

krell_err_t Vgm_Emu::setup_fm_chips(long ym2612_clock, long ym2413_clock)
{
    uses_fm_ = false;
    fm_rate = sample_rate() * fm_oversample;
    ym2612.enable(false);
    ym2413.enable(false);
    dac_audible = false;

    if (ym2612_clock) {
        uses_fm_ = true;
        Dual_Resampler::setup(fm_rate / sample_rate(), fm_rolloff, gain() * fm_gain);
        RETURN_ERR(ym2612.set_rate(fm_rate, ym2612_clock));
        ym2612.enable(true);
        set_voice_count(fm_voice_count);
    } else if (ym2413_clock) {
        uses_fm_ = true;
        Dual_Resampler::setup(fm_rate / sample_rate(), fm_rolloff, gain() * fm_gain);
        if (ym2413.set_rate(fm_rate, ym2413_clock))
            return "Out of memory";
        ym2413.enable(true);
        set_voice_count(fm_voice_count);
    }

    if (uses_fm_) {
        RETURN_ERR(Dual_Resampler::reset(static_cast<int>(blip_buf.length() * sample_rate() / 1000)));
        psg.volume(gain() * psg_volume_with_fm);
        ay.volume(gain() * psg_volume_with_fm);
        dac_audible = true;
    } else {
        psg.volume(gain());
        ay.volume(gain());
    }
    return nullptr;
}

krell_err_t Vgm_Emu::set_sample_rate_(long rate)
{
    RETURN_ERR(blip_buf.set_sample_rate(rate, blip_buf_msec));
    return Classic_Emu::set_sample_rate_(rate);
}

void Vgm_Emu::set_tempo_(double t)
{
    if (!psg_rate)
        return;
    vgm_rate = static_cast<long>(t * vgm_tick_rate + 0.5);
    blip_time_factor = static_cast<int>(std::floor(double(1 << blip_time_bits) / vgm_rate * psg_rate + 0.5));
    fm_time_factor = 2 + static_cast<int>(std::floor(fm_rate * (1 << fm_time_bits) / vgm_rate + 0.5));
}

void Vgm_Emu::set_voice(int i, Blip_Buffer* center, Blip_Buffer* left, Blip_Buffer* right)
{
    if (i < Sms_Apu::osc_count) {
        psg.osc_output(i, center, left, right);
        if (i < Ay_Apu::osc_count)
            ay.osc_output(i, center);
    }
}

void Vgm_Emu::update_eq(const blip_eq_t& eq)
{
    psg.treble_eq(eq);
    ay.treble_eq(eq);
    dac_synth.treble_eq(eq);
}

void Vgm_Emu::mute_voices_(int mask)
{
    Classic_Emu::mute_voices_(mask);
    dac_synth.output(&blip_buf);
    dac_synth.volume((mask & fm_dac_bit) ? 0.0 : gain() * dac_volume);
    if (uses_fm_) {
        Blip_Buffer* psg_out = (mask & fm_psg_bit) ? nullptr : &blip_buf;
        psg.output(psg_out);
        ay.output(psg_out);
        if (ym2612.enabled())
            ym2612.mute_voices(mask);
        if (ym2413.enabled()) {
            // The YM2413's mask has nine melodic channels and then the five drums.
            int m = mask & 0x3F;
            if (mask & 0x20)
                m |= 0x1E0;
            if (mask & 0x40)
                m |= 0x3E00;
            ym2413.mute_voices(m);
        }
    }
}

krell_err_t Vgm_Emu::start_track_(int track)
{
    RETURN_ERR(Classic_Emu::start_track_(track));

    unsigned feedback = get_le16(file_begin + hdr_sn76489_feedback);
    int width = file_begin[hdr_sn76489_width];
    const int max_width = 16; // the shift register has 16 bits
    psg.reset(feedback, width < max_width ? width : max_width);
    ay.reset();

    start_stream(file_begin + data_start());

    if (uses_fm_) {
        if (ym2413.enabled())
            ym2413.reset();
        if (ym2612.enabled())
            ym2612.reset();
        fm_time_offset = 0;
        blip_buf.clear(1);
        Dual_Resampler::clear();
    }
    return nullptr;
}

krell_err_t Vgm_Emu::play_(long count, sample_t* out)
{
    if (!uses_fm_)
        return Classic_Emu::play_(count, out);
    Dual_Resampler::dual_play(count, out, blip_buf);
    return nullptr;
}

const unsigned char* Vgm_Emu::gd3_data(int* size) const
{
    if (size)
        *size = 0;
    if (!file_begin)
        return nullptr;
    const std::uint64_t file_size = static_cast<std::uint64_t>(data_end - file_begin);
    std::uint32_t offset = get_le32(file_begin + hdr_gd3_offset);
    if (!offset)
        return nullptr;
    const std::uint64_t block_header = 12;
    std::uint64_t start = field_target(hdr_gd3_offset, offset);
    if (start > file_size || file_size - start < block_header)
        return nullptr;
    const unsigned char* gd3 = file_begin + start;
    if (std::memcmp(gd3, "Gd3 ", 4) || get_le32(gd3 + 4) >= 0x200)
        return nullptr;
    std::uint64_t data_size = get_le32(gd3 + 8);
    if (data_size > file_size - start - block_header)
        return nullptr;
    if (size)
        *size = static_cast<int>(block_header + data_size);
    return gd3;
}

krell_err_t Vgm_Emu::track_info_(track_info_t* out, int) const
{
    const unsigned char* h = file_begin;
    long length = samples_to_msec(get_le32(h + hdr_total_samples));
    if (length) {
        if (get_le32(h + hdr_loop_samples) && get_le32(h + hdr_loop_offset)) {
            out->loop_length = samples_to_msec(get_le32(h + hdr_loop_samples));
            // Negative when the header's loop is longer than the track: such an intro counts as none.
            out->intro_length = length - out->loop_length;
        } else {
            out->length = length;
            out->intro_length = length;
            out->loop_length = 0;
        }
    }

    int size = 0;
    const unsigned char* gd3 = gd3_data(&size);
    if (gd3) {
        const unsigned char* p = gd3 + 12;
        const unsigned char* end = gd3 + size;
        p = read_gd3_string(p, end, out->song);
        p = read_gd3_string(p, end, nullptr);
        p = read_gd3_string(p, end, out->game);
        p = read_gd3_string(p, end, nullptr);
        p = read_gd3_string(p, end, out->system);
        p = read_gd3_string(p, end, nullptr);
        p = read_gd3_string(p, end, out->author);
        p = read_gd3_string(p, end, nullptr);
        p = read_gd3_string(p, end, out->copyright);
        p = read_gd3_string(p, end, out->dumper);
        read_gd3_string(p, end, out->comment);
    }
    return nullptr;
}
