target_link_libraries(${target} PRIVATE marlinet_examples)
