# Shared part of the Debian multiarch toolchain files: the target's libraries, headers and CMake
# packages live in the build machine's own tree under /usr/lib/<triplet> and /usr/include/<triplet>,
# so the sysroot is / and only the library architecture tells them apart. Host programs (moc, uic,
# rcc) come from the build machine's Qt tools.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${MARLINET_CROSS_PROCESSOR})
set(CMAKE_LIBRARY_ARCHITECTURE ${MARLINET_CROSS_TRIPLET})

set(CMAKE_C_COMPILER ${MARLINET_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${MARLINET_CROSS_TRIPLET}-g++)

# Only the target's libraries and packages; programs are the build machine's.
set(CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers for the target: its .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${MARLINET_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Debian's Qt is built natively for each architecture; its host tools are the x86-64 ones.
set(QT_HOST_PATH /usr CACHE PATH "Where the build machine's Qt tools live")

# Test programs (and gtest_discover_tests) run through qemu-user with the target's loader and
# libraries from / (the multiarch tree).
find_program(MARLINET_CROSS_EMULATOR ${MARLINET_CROSS_QEMU})
if(MARLINET_CROSS_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MARLINET_CROSS_EMULATOR} -L /)
endif()
