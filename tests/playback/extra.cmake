# The core's library brings no widgets: its test program, which links it and no window, is read
# for the libraries it needs (the window's test program is the control).
add_test(NAME PlaybackCore.NeedsNoWidgets
  COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF} -DPROGRAM=$<TARGET_FILE:${target}>
    -DCONTROL=$<TARGET_FILE:test_ui>
    "-DFORBIDDEN=^libQt[0-9](Widgets|Gui|OpenGL)|^libGL|^libX11|^libxcb|^libwayland"
    "-DWHY=the playback core must run without a display" -P ${CMAKE_CURRENT_SOURCE_DIR}/support/NeedsNone.cmake)
set_tests_properties(PlaybackCore.NeedsNoWidgets PROPERTIES LABELS playback SKIP_REGULAR_EXPRESSION "skipped: no readelf")
