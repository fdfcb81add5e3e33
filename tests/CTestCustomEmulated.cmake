# Tests left out when the suite runs under qemu-user (a cross build's ctest reads this file as
# CTestCustom.cmake). qemu-user 7.2 does not translate the spidev and GPIO ioctls: it answers them
# with ENOSYS ("Function not implemented") before the kernel sees the descriptor, so a transfer or
# line request on a closed descriptor cannot fail with the kernel's "Bad file descriptor" that
# these tests check in the printed message. Every other SPI and GPIO test runs, against the
# simulated Korvel, as on x86-64.
set(CTEST_CUSTOM_TESTS_IGNORE
  ${CTEST_CUSTOM_TESTS_IGNORE}
  SpiGpio.TransfersOnAnInvalidDescriptorEachPrintTheirMessage
  SpiGpio.WriteFailuresArePrinted
  DirectTest.WithoutAGpioChipPlaybackProceeds)
