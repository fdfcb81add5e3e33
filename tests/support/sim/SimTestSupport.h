// Small helpers for tests that run against the simulated Korvel.
#ifndef SIM_TEST_SUPPORT_H
#define SIM_TEST_SUPPORT_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvelsim {

// Redirects standard output (the descriptor and the stdio stream) into a temporary file for its
// lifetime; text() returns what was written so far.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    std::string text();

private:
    int saved = -1;
    int file = -1;
};

// Runs the caller's event loop (queued signals) until pred holds or timeoutMs passes.
bool pumpUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

} // namespace korvelsim

#endif
