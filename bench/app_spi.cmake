# The SPI benchmark runs against the simulated Korvel, as the device tests do.
target_link_libraries(bench_${name} PRIVATE korvel_sim)
target_link_options(bench_${name} PRIVATE
  "LINKER:--wrap=open,--wrap=open64,--wrap=__open_2,--wrap=__open64_2"
  "LINKER:--wrap=ioctl,--wrap=close,--wrap=access")
