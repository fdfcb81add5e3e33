/*
 * Builds exact reads and skips on sources that may deliver less than asked. The base versions go
 * through read_avail, while sources with a position skip by seeking, and the memory source limits
 * each copy to what is left.
 */
#include "Data_Reader.h"

#include <cstring>

static const char eof_error[] = "Unexpected end of file";

krell_err_t Data_Reader::read(void* p, long n)
{
    long result = read_avail(p, n);
    if (result == n)
        return nullptr;
    if (result >= 0 && result < n)
        return eof_error;
    return "Read error";
}

krell_err_t Data_Reader::skip(long n)
{
    char buf[512];
    while (n > 0) {
        // Skipping 1200 bytes reads 512, 512 and 176; a failure part way leaves the earlier chunks
        // consumed.
        long chunk = n < static_cast<long>(sizeof buf) ? n : static_cast<long>(sizeof buf);
        n -= chunk;
        RETURN_ERR(read(buf, chunk));
    }
    return nullptr;
}

long File_Reader::remain() const { return size() - tell(); }

krell_err_t File_Reader::skip(long n)
{
    krell_assert(n >= 0);
    if (!n)
        return nullptr;
    return seek(tell() + n);
}

Mem_File_Reader::Mem_File_Reader(const void* data, long size)
    : begin_(static_cast<const char*>(data)), size_(size)
{
}

long Mem_File_Reader::size() const { return size_; }

long Mem_File_Reader::tell() const { return pos_; }

long Mem_File_Reader::read_avail(void* p, long n)
{
    long left = size_ - pos_;
    if (n > left)
        n = left;
    if (n > 0) {
        std::memcpy(p, begin_ + pos_, static_cast<size_t>(n));
        pos_ += n;
    }
    return n < 0 ? 0 : n;
}

krell_err_t Mem_File_Reader::seek(long n)
{
    // The end itself is a valid position; a refused seek leaves pos_ unchanged.
    if (n > size_ || n < 0)
        return eof_error;
    pos_ = n;
    return nullptr;
}
