# cmake -DREADELF=... -DPROGRAM=... -DCONTROL=... -DFORBIDDEN=REGEX -DWHY=TEXT -P NeedsNone.cmake
# Fails when PROGRAM needs a library whose name FORBIDDEN matches, saying WHY. The programs are
# read, not run, so a cross build checks its own binaries without an emulator. CONTROL, a program
# that does link such libraries, shows that the check still recognises them in what this readelf
# prints.
if(NOT READELF OR NOT EXISTS "${READELF}")
  message("skipped: no readelf for this build")
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/NeededLibraries.cmake)

function(forbidden_libraries names out)
  set(found ${names})
  list(FILTER found INCLUDE REGEX "${FORBIDDEN}")
  set(${out} ${found} PARENT_SCOPE)
endfunction()

needed_libraries("${CONTROL}" control_needed)
forbidden_libraries("${control_needed}" control_found)
if(NOT control_found)
  message(FATAL_ERROR "the check finds none of ${FORBIDDEN} in ${CONTROL}, which links them: ${control_needed}")
endif()

needed_libraries("${PROGRAM}" needed)
forbidden_libraries("${needed}" found)
if(found)
  message(FATAL_ERROR "${PROGRAM} needs ${found}; ${WHY}")
endif()
message("${PROGRAM} needs: ${needed}")
