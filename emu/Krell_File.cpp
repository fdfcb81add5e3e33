/*
 * Loads in a fixed order: pre_load drops the old file, load_ copies the bytes and hands them to
 * load_mem_, and post_load either finishes or unloads again. Track queries then combine defaults
 * set here with what the subclass's track_info_ adds.
 */
#include "Krell_File.h"

#include <cstring>

Krell_File::Krell_File() = default;

Krell_File::~Krell_File() = default;

const char* Krell_File::warning()
{
    const char* w = warning_;
    warning_ = nullptr;
    return w;
}

void Krell_File::unload()
{
    clear_playlist_();
    track_count_ = 0;
    raw_track_count_ = 0;
    file_data.clear();
}

void Krell_File::pre_load() { unload(); }

void Krell_File::post_load_() {}

krell_err_t Krell_File::load_mem_(const unsigned char*, long) { return nullptr; }

krell_err_t Krell_File::load_(Data_Reader& in)
{
    long size = in.remain();
    if (size < 0)
        return "Read error";
    RETURN_ERR(file_data.resize(static_cast<size_t>(size)));
    // Empty input skips the read but still reaches load_mem_ with size 0.
    if (size)
        RETURN_ERR(in.read(file_data.begin(), size));
    return load_mem_(file_data.begin(), size);
}

krell_err_t Krell_File::load(Data_Reader& in)
{
    pre_load();
    return post_load(load_(in));
}

krell_err_t Krell_File::post_load(krell_err_t err)
{
    // A count set during loading wins; zero means unset and takes the type's count.
    if (!track_count_)
        set_track_count(type_ ? type_->track_count : 0);
    if (err) {
        unload();
        return err;
    }
    post_load_();
    return nullptr;
}

krell_err_t Krell_File::track_info(track_info_t* out, int track) const
{
    // Filled before the index check, so an invalid track still yields the count and system name.
    out->track_count = track_count_;
    out->length = -1;
    out->intro_length = -1;
    out->loop_length = -1;
    out->system[0] = 0;
    out->game[0] = 0;
    out->song[0] = 0;
    out->author[0] = 0;
    out->copyright[0] = 0;
    out->comment[0] = 0;
    out->dumper[0] = 0;
    if (type_)
        copy_field_(out->system, type_->system);
    if (track < 0 || track >= track_count_)
        return "Invalid track";
    return track_info_(out, track);
}

void Krell_File::copy_field_(char* out, const char* in)
{
    if (!in || !*in)
        return;
    // Unsigned, so bytes from 0x80 up are not taken for control characters and trimmed.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
    while (*p && *p <= 0x20)
        ++p;
    int len = 0;
    while (len < track_info_t::max_field - 1 && p[len])
        ++len;
    while (len > 0 && p[len - 1] <= 0x20)
        --len;
    // An all-blank source gets here with len 0 and empties the field, unlike an empty source.
    std::memcpy(out, p, static_cast<size_t>(len));
    out[len] = 0;
    if (!std::strcmp(out, "?") || !std::strcmp(out, "<?>") || !std::strcmp(out, "< ? >"))
        out[0] = 0;
}
