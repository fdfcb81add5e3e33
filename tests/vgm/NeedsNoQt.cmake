# cmake -DREADELF=... -DPROGRAM=... -DQT_PROGRAM=... -P NeedsNoQt.cmake
# Fails when PROGRAM needs a Qt library or what Qt Core brings (ICU, glib). The programs are read,
# not run, so a cross build checks its own binaries without an emulator. QT_PROGRAM, a program that
# does link Qt, shows that the check still recognises Qt in what this readelf prints.
if(NOT READELF OR NOT EXISTS "${READELF}")
  message("skipped: no readelf for this build")
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/../support/NeededLibraries.cmake)

function(heavy_libraries names out)
  set(heavy ${names})
  list(FILTER heavy INCLUDE REGEX "^lib(Qt[0-9]|icu|glib-|gobject-|gthread-)")
  set(${out} ${heavy} PARENT_SCOPE)
endfunction()

needed_libraries("${QT_PROGRAM}" qt_needed)
heavy_libraries("${qt_needed}" qt_heavy)
if(NOT qt_heavy)
  message(FATAL_ERROR "the check finds no Qt in ${QT_PROGRAM}, which links it: ${qt_needed}")
endif()

needed_libraries("${PROGRAM}" needed)
heavy_libraries("${needed}" heavy)
if(heavy)
  message(FATAL_ERROR "${PROGRAM} needs ${heavy}; it must start without Qt")
endif()
message("${PROGRAM} needs: ${needed}")
