# The window and the settings pages need the Application object itself as the application object,
# so this program has its own test main in place of the shared one.
get_target_property(_ui_sources ${target} SOURCES)
list(FILTER _ui_sources EXCLUDE REGEX "support/qt/qt_test_main\\.cpp$")
set_property(TARGET ${target} PROPERTY SOURCES ${_ui_sources})
