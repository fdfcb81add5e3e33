# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package of a cross build (included by CMakeLists.txt before CPack when
# CMAKE_LIBRARY_ARCHITECTURE names the target, as the toolchain files do).
#
# CPack alone labels the package with the build machine's architecture (dpkg
# --print-architecture), so an armhf build would be packaged as amd64. Here the architecture comes
# from the target's GNU triplet, and cpack runs dpkg-shlibdeps with DEB_HOST_ARCH set to it: dpkg
# then searches /usr/lib/<triplet> and reads the target's ELF files with <triplet>-objdump, rather
# than depending on the ld.so.conf.d entries of the multiarch libc and on a host objdump that reads
# an ARM file only as a generic ELF one ("architecture: UNKNOWN!").

find_program(MARLINET_DPKG_ARCHITECTURE dpkg-architecture)
set(_deb_arch "")
if(MARLINET_DPKG_ARCHITECTURE)
  execute_process(COMMAND ${MARLINET_DPKG_ARCHITECTURE} -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE _deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    set(_deb_arch "")
  endif()
endif()
if(NOT _deb_arch)
  # Without dpkg's tables: the two targets there are toolchain files for.
  if(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "arm-linux-gnueabihf")
    set(_deb_arch armhf)
  elseif(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "aarch64-linux-gnu")
    set(_deb_arch arm64)
  else()
    message(FATAL_ERROR "No Debian architecture known for ${CMAKE_LIBRARY_ARCHITECTURE}")
  endif()
endif()
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${_deb_arch})

# dpkg-shlibdeps needs the target's libraries installed as packages of that architecture (the
# multiarch packages of tools/install-cross-deps.sh). Where they are not (a sysroot copied from a
# Pi, say), the dependencies are the Debian 12 library packages the programs link, named by hand.
find_program(MARLINET_DPKG_QUERY dpkg-query)
set(_shlibdeps OFF)
if(MARLINET_DPKG_QUERY)
  execute_process(COMMAND ${MARLINET_DPKG_QUERY} -S /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/libQt6Core.so.6
    OUTPUT_VARIABLE _owner ERROR_QUIET RESULT_VARIABLE _result)
  if(_result EQUAL 0 AND _owner MATCHES ":${_deb_arch}:")
    set(_shlibdeps ON)
  endif()
endif()
if(_shlibdeps)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(_config ${CMAKE_BINARY_DIR}/CPackCrossConfig.cmake)
  file(WRITE ${_config} "# Written by cmake/CrossDebianPackage.cmake: dpkg-shlibdeps for the target.\n"
    "set(ENV{DEB_HOST_ARCH} ${_deb_arch})\n")
  set(CPACK_PROJECT_CONFIG_FILE ${_config})
else()
  message(STATUS "The target's libraries are not :${_deb_arch} packages: the Debian package's "
    "dependencies are the fixed list for Debian 12")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  # What dpkg-shlibdeps finds for these programs on Debian 12 (libgcc-s1 has its ARM EABI
  # symbols from 3.5 on).
  if(_deb_arch STREQUAL "armhf")
    set(_libgcc "libgcc-s1 (>= 3.5)")
  else()
    set(_libgcc "libgcc-s1 (>= 3.0)")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libasound2 (>= 1.0.16), libc6 (>= 2.34), ${_libgcc}, libportaudio2 (>= 19+svn20101113), \
libqt6core6 (>= 6.4.0), libqt6dbus6 (>= 6.3.0), libqt6gui6 (>= 6.1.2), libqt6network6 (>= 6.1.2), \
libqt6widgets6 (>= 6.3.0), libstdc++6 (>= 12), zlib1g (>= 1:1.1.4)")
  unset(_libgcc)
endif()
unset(_deb_arch)
unset(_shlibdeps)
unset(_owner)
unset(_result)
unset(_config)
