/*
 * Reports a failed assertion, flushing the text before abort ends the process.
 */
#include "krell_common.h"

#include <cstdio>

void krell_assert_failed(const char* expr, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: engine assertion failed: %s\n", file, line, expr);
    std::fflush(stderr);
    std::abort();
}
