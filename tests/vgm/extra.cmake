# SPDX-License-Identifier: GPL-3.0-or-later
target_link_libraries(${target} PRIVATE marlinet_examples marlinet_render)

# The renderer starts without Qt or what Qt Core brings (ICU, glib); the VGM tests' program,
# which links Qt, is the control.
add_test(NAME RenderProgram.NeedsNoQt
  COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF} -DPROGRAM=$<TARGET_FILE:marlinet-render>
    -DCONTROL=$<TARGET_FILE:${target}> "-DFORBIDDEN=^lib(Qt[0-9]|icu|glib-|gobject-|gthread-)"
    "-DWHY=it must start without Qt" -P ${CMAKE_CURRENT_SOURCE_DIR}/support/NeedsNone.cmake)
set_tests_properties(RenderProgram.NeedsNoQt PROPERTIES LABELS vgm SKIP_REGULAR_EXPRESSION "skipped: no readelf")
