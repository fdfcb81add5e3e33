# The device tests talk to the simulated Korvel: the system calls of spi_gpio are wrapped at link
# time and routed to the simulator for the device nodes.
target_link_libraries(${target} PRIVATE korvel_sim)
target_link_options(${target} PRIVATE
  "LINKER:--wrap=open,--wrap=open64,--wrap=__open_2,--wrap=__open64_2"
  "LINKER:--wrap=ioctl,--wrap=close,--wrap=access")
