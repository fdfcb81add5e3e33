# The desktop around the window works on a real window over stand-in devices, so this program
# shares the window tests' stand-ins and has a test main of its own (the Application object).
get_target_property(_app_sources ${target} SOURCES)
list(FILTER _app_sources EXCLUDE REGEX "support/qt/qt_test_main\\.cpp$")
set_property(TARGET ${target} PROPERTY SOURCES ${_app_sources})
target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ui/FakeKorvel.cpp)
target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ui)
target_link_libraries(${target} PRIVATE marlinet_app)
