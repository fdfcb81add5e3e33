# The desktop around the window works on a real window over stand-in devices, so this program
# shares the window tests' stand-ins and has a test main of its own (the Application object).
get_target_property(_app_sources ${target} SOURCES)
list(FILTER _app_sources EXCLUDE REGEX "support/qt/qt_test_main\\.cpp$")
set_property(TARGET ${target} PROPERTY SOURCES ${_app_sources})
target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ui/FakeKorvel.cpp)
target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ui)
target_link_libraries(${target} PRIVATE marlinet_app)
# The headless player on the simulated Korvel, for the tests that drive the real program with the
# direct device: its own start, linked with the simulator and the system-call wraps.
add_executable(marlinet-headless-sim ${CMAKE_CURRENT_SOURCE_DIR}/app/sim/headless_sim_main.cpp)
target_link_libraries(marlinet-headless-sim PRIVATE marlinet_app korvel_sim)
target_link_options(marlinet-headless-sim PRIVATE
  "LINKER:--wrap=open,--wrap=open64,--wrap=__open_2,--wrap=__open64_2"
  "LINKER:--wrap=ioctl,--wrap=close,--wrap=access")
add_dependencies(${target} marlinet-headless-sim marlinet)
