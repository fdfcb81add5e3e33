# Cross build for 32-bit Raspberry Pi OS (Debian 12 armhf) with Debian's cross compiler and the
# :armhf multiarch packages of tools/install-cross-deps.sh:
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armhf.cmake
# Test programs run under qemu-user, so ctest works as on the build machine.
set(MARLINET_CROSS_TRIPLET arm-linux-gnueabihf)
set(MARLINET_CROSS_PROCESSOR arm)
set(MARLINET_CROSS_QEMU qemu-arm)

# GCC notes that the passing of some 64-bit aggregates changed in GCC 7.1; everything here is built
# by one compiler, so the note says nothing.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
include(${CMAKE_CURRENT_LIST_DIR}/debian-multiarch.cmake)
