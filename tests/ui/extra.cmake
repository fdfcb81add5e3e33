# The window and the settings pages need the Application object itself as the application object,
# so this program has its own test main in place of the shared one.
get_target_property(_ui_sources ${target} SOURCES)
list(FILTER _ui_sources EXCLUDE REGEX "support/qt/qt_test_main\\.cpp$")
set_property(TARGET ${target} PROPERTY SOURCES ${_ui_sources})

# Drag and drop needs a window system: those tests run once more on a virtual X display (they skip
# themselves on the offscreen platform of the ordinary run). The server is the build machine's;
# the test program of a cross build runs through its emulator.
find_program(MARLINET_XVFB Xvfb)
if(MARLINET_XVFB)
  add_test(NAME PlaylistEditingTest.RealMouseDragUnderX11
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/ui/under-x11.sh ${MARLINET_XVFB}
      ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}>
      --gtest_filter=*OnAWindowSystem)
  set_tests_properties(PlaylistEditingTest.RealMouseDragUnderX11 PROPERTIES LABELS ui)
  # The faults a new user met, on a window system as they met them.
  add_test(NAME NewUserFaultsTest.UnderX11
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/ui/under-x11.sh ${MARLINET_XVFB}
      ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}>
      --gtest_filter=NewUserFaultsTest.*)
  set_tests_properties(NewUserFaultsTest.UnderX11 PROPERTIES LABELS ui)
endif()
# The renderer's output is what the seek tests find the captured sound in.
target_link_libraries(${target} PRIVATE marlinet_render)
# The version Help > About names.
target_compile_definitions(${target} PRIVATE MARLINET_VERSION="${PROJECT_VERSION}")
