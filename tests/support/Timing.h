// How far timing checks stretch in builds that run far slower than a user's: under the sanitizers
// the player need not keep real time, and what those builds check is memory and threads. The
// Release build, which users run, holds the real bounds.
#ifndef TESTS_SUPPORT_TIMING_H
#define TESTS_SUPPORT_TIMING_H

namespace testtiming {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double Slack = 2.0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr double Slack = 2.0;
#else
constexpr double Slack = 1.0;
#endif
#else
constexpr double Slack = 1.0;
#endif

// Builds that run far slower than a user's: sanitizers, or a cross build under qemu-user. Real-time
// tests may play less music there (fewer steps, shorter listening) where the check keeps its
// strength across the cases that do run.
#ifdef MARLINET_TEST_EMULATOR
constexpr bool SlowBuild = true;
#else
constexpr bool SlowBuild = Slack > 1.0;
#endif

} // namespace testtiming

#endif
