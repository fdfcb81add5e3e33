# Cross build for 64-bit Raspberry Pi OS (Debian 12 arm64) with Debian's cross compiler and the
# :arm64 multiarch packages of tools/install-cross-deps.sh:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm64.cmake
# Test programs run under qemu-user, so ctest works as on the build machine.
set(MARLINET_CROSS_TRIPLET aarch64-linux-gnu)
set(MARLINET_CROSS_PROCESSOR aarch64)
set(MARLINET_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-multiarch.cmake)
