# SPDX-License-Identifier: GPL-3.0-or-later
# The program QuietBackends_test starts with an ALSA configuration of its own.
add_executable(audio-probe ${CMAKE_CURRENT_SOURCE_DIR}/audio/probe/main.cpp)
target_link_libraries(audio-probe PRIVATE marlinet_core)
add_dependencies(${target} audio-probe)
target_compile_definitions(${target} PRIVATE AUDIO_PROBE="$<TARGET_FILE:audio-probe>")
