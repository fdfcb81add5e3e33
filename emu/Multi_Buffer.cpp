/*
 * Base defaults that cannot fail: rate and length are merely stored for the accessors.
 */
#include "Multi_Buffer.h"

Multi_Buffer::Multi_Buffer(int spf) : samples_per_frame_(spf) {}

krell_err_t Multi_Buffer::set_channel_count(int)
{
    return nullptr;
}

krell_err_t Multi_Buffer::set_sample_rate(long rate, int msec)
{
    sample_rate_ = rate;
    length_ = msec;
    return nullptr;
}
