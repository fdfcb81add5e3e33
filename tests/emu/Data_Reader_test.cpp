/*
 * Pins how the memory reader and the reader base class tell a source that runs out from one that
 * fails: both give an error text, while success gives null.
 */
#include "Data_Reader.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(MemFileReader, ReadPastTheEndCopiesWhatIsLeftAndReportsEndOfFile)
{
    const char data[] = "abcdefghij";
    Mem_File_Reader in(data, 10);
    char buf[10] = {};
    ASSERT_EQ(nullptr, in.seek(6));
    krell_err_t err = in.read(buf, 10);
    ASSERT_NE(nullptr, err);
    EXPECT_STREQ("Unexpected end of file", err);
    EXPECT_EQ(0, std::memcmp(buf, "ghij", 4));
    EXPECT_EQ(0, in.remain());
}

TEST(MemFileReader, SeekToTheSizeLeavesNothingAndBeyondItFails)
{
    const char data[4] = {1, 2, 3, 4};
    Mem_File_Reader in(data, 4);
    EXPECT_EQ(nullptr, in.seek(4));
    EXPECT_EQ(0, in.remain());
    EXPECT_STREQ("Unexpected end of file", in.seek(5));
    // The failed seek leaves the position where the last successful one put it, at 4.
    EXPECT_EQ(4, in.tell());
    EXPECT_EQ(nullptr, in.seek(1));
    EXPECT_EQ(nullptr, in.skip(2));
    EXPECT_EQ(3, in.tell());
    EXPECT_STREQ("Unexpected end of file", in.skip(2));
}

// A source that fails outright must be told apart from one that ends early.
class FailingReader : public Data_Reader {
public:
    long read_avail(void*, long) override { return -1; }
    long remain() const override { return 100; }
};

TEST(DataReader, FailureOfTheSourceIsAReadErrorAndSkipStopsAtIt)
{
    FailingReader in;
    char buf[4];
    EXPECT_STREQ("Read error", in.read(buf, 4));
    // The request exceeds the 100 bytes that remain() promises, yet the failing read decides which
    // error comes back.
    EXPECT_STREQ("Read error", in.skip(1000));
}
