# cmake -DREADELF=... -DPROGRAM=... -DWIDGETS_PROGRAM=... -P NeedsNoWidgets.cmake
# Fails when PROGRAM (the playback core's test program, which links the core's library and nothing
# of the window) needs Qt Widgets or Qt GUI: the player must run without a display. The programs
# are read, not run, so a cross build checks its own binaries. WIDGETS_PROGRAM, which does link the
# widgets, shows that the check still recognises them in what this readelf prints.
if(NOT READELF OR NOT EXISTS "${READELF}")
  message("skipped: no readelf for this build")
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/../support/NeededLibraries.cmake)

function(display_libraries names out)
  set(display ${names})
  list(FILTER display INCLUDE REGEX "^libQt[0-9](Widgets|Gui|OpenGL)|^libGL|^libX11|^libxcb|^libwayland")
  set(${out} ${display} PARENT_SCOPE)
endfunction()

needed_libraries("${WIDGETS_PROGRAM}" widgets_needed)
display_libraries("${widgets_needed}" widgets_display)
if(NOT widgets_display)
  message(FATAL_ERROR "the check finds no widgets in ${WIDGETS_PROGRAM}, which links them: ${widgets_needed}")
endif()

needed_libraries("${PROGRAM}" needed)
display_libraries("${needed}" display)
if(display)
  message(FATAL_ERROR "${PROGRAM} needs ${display}; the playback core must run without a display")
endif()
list(FILTER needed INCLUDE REGEX "^libQt")
message("${PROGRAM} needs of Qt: ${needed}")
