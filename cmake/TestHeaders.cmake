# Precompiled headers for the test programs. Most of a test file's compile time goes into reading
# GoogleTest and Qt, the same for every file, so test programs that link the same Qt modules share
# one precompiled header, built once per build tree: marlinet_test_headers(<target>), called once
# the target's libraries are all linked.
#
# The header holds only the system's libraries, never our own headers, so a change to our code
# never rebuilds it. GCC checks that the header fits each file it is used for (-Winvalid-pch, which
# CMake adds, names the difference) and reads the text headers where it does not, so a mismatch
# costs time, never a wrong build. MARLINET_PCH=OFF builds without it, which shows a test file that
# leans on the precompiled header for an include of its own.

option(MARLINET_PCH "Precompile the GoogleTest and Qt headers of the test programs" ON)

set(_marlinet_pch_std <algorithm> <cmath> <cstdint> <cstdlib> <cstring> <functional> <map> <memory>
  <string> <utility> <vector>)
# Per Qt module, what test files include most; QtTest's own headers change with the modules linked
# (QT_<MODULE>_LIB), hence one header per set of modules.
set(_marlinet_pch_Core <QByteArray> <QCoreApplication> <QDir> <QFile> <QFileInfo> <QSettings> <QString>
  <QStringList> <QTemporaryDir> <QTimer> <QUrl>)
set(_marlinet_pch_Widgets <QApplication> <QWidget>)
set(_marlinet_pch_Test <QTest>)

# The Qt modules a target links, directly or through our libraries, in a fixed order.
function(_marlinet_qt_modules target out)
  set(seen)
  set(modules)
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    if(current MATCHES "^Qt6::(.+)$")
      list(APPEND modules ${CMAKE_MATCH_1})
      continue()
    endif()
    get_target_property(imported ${current} IMPORTED)
    if(imported)
      continue()
    endif()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${current} ${property})
      if(links)
        foreach(link ${links})
          # $<LINK_ONLY:x> and the like: the target inside.
          string(REGEX REPLACE "^\\$<[A-Z_]+:(.+)>$" "\\1" link "${link}")
          list(APPEND pending ${link})
        endforeach()
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES modules)
  list(SORT modules)
  set(${out} ${modules} PARENT_SCOPE)
endfunction()

function(marlinet_test_headers target)
  if(NOT MARLINET_PCH)
    return()
  endif()
  _marlinet_qt_modules(${target} modules)
  if(modules)
    list(JOIN modules _ key)
  else()
    set(key plain)
  endif()
  set(owner marlinet_test_headers_${key})
  if(NOT TARGET ${owner})
    # The header's own target: an empty file compiled with the test programs' settings.
    set(source ${CMAKE_BINARY_DIR}/test_headers/${key}.cpp)
    if(NOT EXISTS ${source})
      file(WRITE ${source} "// Carries the precompiled header of the test programs that link Qt ${key}.\n")
    endif()
    add_library(${owner} OBJECT ${source})
    set_target_properties(${owner} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    set(headers <gtest/gtest.h>)
    set(links GTest::gtest Threads::Threads)
    if(modules)
      list(APPEND headers <gmock/gmock.h>)
      list(APPEND links GTest::gmock PkgConfig::PORTAUDIO)
    endif()
    list(APPEND headers ${_marlinet_pch_std})
    foreach(module ${modules})
      list(APPEND headers ${_marlinet_pch_${module}})
      list(APPEND links Qt6::${module})
    endforeach()
    target_link_libraries(${owner} PRIVATE ${links})
    get_target_property(definitions ${target} COMPILE_DEFINITIONS)
    if(definitions)
      target_compile_definitions(${owner} PRIVATE ${definitions})
    endif()
    target_precompile_headers(${owner} PRIVATE ${headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # Before GCC 13 a precompiled header loses the #pragma GCC diagnostic of the headers in it, so
    # libstdc++'s own silencing of these three in <bits/char_traits.h> is lost and its string
    # copies warn falsely at -O2 and above. The sanitizer builds check the same accesses at run
    # time.
    target_compile_options(${target} PRIVATE -Wno-stringop-overflow -Wno-stringop-overread -Wno-array-bounds)
  endif()
endfunction()
