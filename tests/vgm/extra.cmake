# SPDX-License-Identifier: GPL-3.0-or-later
target_link_libraries(${target} PRIVATE marlinet_examples marlinet_render)

add_test(NAME RenderProgram.NeedsNoQt
  COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF} -DPROGRAM=$<TARGET_FILE:marlinet-render>
    -DQT_PROGRAM=$<TARGET_FILE:${target}> -P ${CMAKE_CURRENT_SOURCE_DIR}/vgm/NeedsNoQt.cmake)
set_tests_properties(RenderProgram.NeedsNoQt PROPERTIES LABELS vgm SKIP_REGULAR_EXPRESSION "skipped: no readelf")
