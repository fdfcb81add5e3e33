// Byte sources the engine loads files from.
//
// Data_Reader: abstract source; read() fails with "Unexpected end of file" when fewer bytes than
// asked for are left (after copying those) and "Read error" when the source reports a failure.
// File_Reader: a source with a size and a position. Mem_File_Reader: reads a caller-owned memory
// block; it neither copies nor owns it, so the block must outlive the reader.
#ifndef DATA_READER_H
#define DATA_READER_H

#include "krell_common.h"

class Data_Reader {
public:
    Data_Reader() = default;
    Data_Reader(const Data_Reader&) = delete;
    Data_Reader& operator=(const Data_Reader&) = delete;
    virtual ~Data_Reader() = default;

    // Copies up to n bytes to p; returns how many were copied, or a negative value on failure.
    virtual long read_avail(void* p, long n) = 0;
    // Copies exactly n bytes to p.
    virtual krell_err_t read(void* p, long n);
    // Bytes left to read.
    virtual long remain() const = 0;
    // Reads and discards n bytes.
    virtual krell_err_t skip(long n);
};

class File_Reader : public Data_Reader {
public:
    virtual long size() const = 0;
    virtual long tell() const = 0;
    virtual krell_err_t seek(long) = 0;

    long remain() const override;
    krell_err_t skip(long n) override;
};

class Mem_File_Reader : public File_Reader {
public:
    Mem_File_Reader(const void* data, long size);

    long read_avail(void* p, long n) override;
    long size() const override;
    long tell() const override;
    krell_err_t seek(long n) override;

private:
    const char* begin_;
    long size_;
    long pos_ = 0;
};

#endif
