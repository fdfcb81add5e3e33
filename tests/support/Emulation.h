// Test programs of a cross build (armhf, arm64) run on the build machine under qemu-user, which
// the build names in MARLINET_TEST_EMULATOR. Such a program cannot start another program of the
// build by itself: qemu-user hands an exec to the host kernel, which without a binfmt_misc entry
// for the target refuses the foreign binary ("Exec format error"). Header only: it follows the
// definition of the test program that includes it.
#ifndef MARLINET_TEST_EMULATION_H
#define MARLINET_TEST_EMULATION_H

#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

inline bool underEmulator()
{
#ifdef MARLINET_TEST_EMULATOR
    return true;
#else
    return false;
#endif
}

// The command that starts `program` (a full path to a program of this build).
inline std::vector<std::string> programCommand(const std::string& program)
{
    std::vector<std::string> argv;
#ifdef MARLINET_TEST_EMULATOR
    std::istringstream words(MARLINET_TEST_EMULATOR);
    for (std::string word; words >> word;)
        argv.push_back(word);
#endif
    argv.push_back(program);
    return argv;
}

// The style for death tests that would re-execute the test program ("threadsafe"): under the
// emulator they fork without exec ("fast"), which checks the same statement in a child process.
inline const char* reexecutingDeathTestStyle()
{
    return underEmulator() ? "fast" : "threadsafe";
}

} // namespace testsupport

#endif
