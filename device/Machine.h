// What the computer the program runs on is, as far as the device kinds care.
#ifndef MACHINE_H
#define MACHINE_H

#include <QString>

namespace Machine {

// True when the first line of /proc/cpuinfo that starts with "Model" names a Raspberry Pi.
bool isRaspberryPi();
// The same test on another cpuinfo file; every problem yields false.
bool isRaspberryPi(const QString& cpuinfoPath);

} // namespace Machine

#endif
