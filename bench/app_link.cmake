# The link figures play tracks on the simulated Korvel, as the SPI benchmark does.
include(${CMAKE_CURRENT_SOURCE_DIR}/app_spi.cmake)
