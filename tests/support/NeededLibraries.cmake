# needed_libraries(PROGRAM OUT): the libraries an ELF program needs, as READELF (the build's own,
# so a cross build reads its own binaries) prints them. Included by the scripts that check what a
# program may link.
function(needed_libraries program out)
  execute_process(COMMAND "${READELF}" -d "${program}" OUTPUT_VARIABLE dynamic ERROR_VARIABLE error
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${READELF} -d ${program} failed: ${error}")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" lines "${dynamic}")
  set(names)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE ".*\\[([^]]+)\\]$" "\\1" name "${line}")
    list(APPEND names ${name})
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "${program}: no needed libraries found in:\n${dynamic}")
  endif()
  set(${out} ${names} PARENT_SCOPE)
endfunction()
