// A loaded music file: an owned copy of its bytes, its type, its track count, the engine's single
// warning slot and the track information texts.
//
// Loading copies everything the reader has left into file_data; emulators keep pointers into that
// copy, so it lives until the next load or unload.
#ifndef KRELL_FILE_H
#define KRELL_FILE_H

#include "Data_Reader.h"
#include "krell.h"
#include "krell_common.h"

// Lengths in milliseconds (-1 when unknown) and NUL-terminated texts of one track.
struct track_info_t {
    long track_count;
    long length;
    long intro_length;
    long loop_length;
    enum { max_field = 256 };
    char system[max_field];
    char game[max_field];
    char song[max_field];
    char author[max_field];
    char copyright[max_field];
    char comment[max_field];
    char dumper[max_field];
};

class Krell_File {
public:
    Krell_File(const Krell_File&) = delete;
    Krell_File& operator=(const Krell_File&) = delete;
    virtual ~Krell_File();

    // Loads a whole file from the reader. A failed load leaves the instance unloaded.
    krell_err_t load(Data_Reader&);

    // Returns the stored warning (or null) and clears it.
    const char* warning();
    void set_warning(const char* w) { warning_ = w; }

    int track_count() const { return track_count_; }
    krell_type_t type() const { return type_; }

    // Fills out for the track; "Invalid track" for an index outside 0 .. track_count() - 1.
    krell_err_t track_info(track_info_t* out, int track) const;

    // Stores text in a track information field: a null or empty source leaves the field as it is;
    // leading control bytes and spaces are skipped, at most 255 bytes are kept, trailing ones are
    // dropped, and the placeholders "?", "<?>" and "< ? >" become an empty field.
    static void copy_field_(char* out, const char* in);

protected:
    Krell_File();
    void set_type(krell_type_t t) { type_ = t; }
    void set_track_count(int n) { track_count_ = raw_track_count_ = n; }

    virtual void unload();
    virtual krell_err_t load_(Data_Reader&);
    virtual krell_err_t load_mem_(const unsigned char* data, long size);
    virtual krell_err_t track_info_(track_info_t* out, int track) const = 0;
    virtual void pre_load();
    virtual void post_load_();
    virtual void clear_playlist_() {}

    krell_vector<unsigned char> file_data;

private:
    krell_err_t post_load(krell_err_t err);

    krell_type_t type_ = nullptr;
    int track_count_ = 0;
    int raw_track_count_ = 0;
    const char* warning_ = nullptr;
};

#endif
