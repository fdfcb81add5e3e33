# Tests left out when the suite runs under qemu-user (a cross build's ctest reads this file as
# CTestCustom.cmake). qemu-user 7.2 does not translate the spidev and GPIO ioctls: it answers them
# with ENOSYS ("Function not implemented") before the kernel sees the descriptor, so a transfer or
# line request on a closed descriptor cannot fail with the kernel's "Bad file descriptor" that
# these tests check in the printed message. Every other SPI and GPIO test runs, against the
# simulated Korvel, as on x86-64.
#
# QProcess cannot start any program under qemu-user 7.2: Qt's forkfd creates the child with a
# clone() whose flags qemu does not emulate, and the start fails with "Resource error (fork
# failure): Invalid argument". The tests below start the player, a private D-Bus daemon or Xvfb
# through QProcess; the tests that start programs through tests/support's process helper run.
# The packaged player's --version is still started under qemu-user by .ci/run.
set(CTEST_CUSTOM_TESTS_IGNORE
  ${CTEST_CUSTOM_TESTS_IGNORE}
  SpiGpio.TransfersOnAnInvalidDescriptorEachPrintTheirMessage
  SpiGpio.WriteFailuresArePrinted
  DirectTest.WithoutAGpioChipPlaybackProceeds
  CommandLine.HelpAndVersionNeedNoDisplay
  MprisTest.RootInterfaceDescribesThePlayer
  MprisTest.EmptyPlaylistOffersNothingToPlay
  MprisTest.TransportFollowsTheWindowAndEveryChangeIsAnnounced
  MprisTest.SeekAndSetPositionRestartTheTrackAtTheTargetAndPastTheEndMoveOn
  MprisTest.WritablePropertiesAndOpenUri
  MprisTest.SecondPlayerOnTheBusTakesAnInstanceName
  RealProgramDesktop.CommandLineHandOverAndRestartKeepThePlaylist
  RealProgramDesktop.DamagedPlaylistFileStartsEmptyWithAMessage)
