# The consumer's own targets once velmoran::decimal is defined (embedded or
# found): a shared library of its own that calls the decimal library, and a
# program, both strict C++17 (no GNU extensions) with every warning an error.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
add_compile_options(-Wall -Wextra -Wpedantic -Werror)

# The library goes into a shared library first: a static archive must be
# position-independent for that.
add_library(consumer_plugin SHARED ${CMAKE_CURRENT_LIST_DIR}/plugin.cpp)
target_link_libraries(consumer_plugin PRIVATE velmoran::decimal)
add_executable(consumer ${CMAKE_CURRENT_LIST_DIR}/consumer.cpp)
target_include_directories(consumer PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(consumer PRIVATE consumer_plugin velmoran::decimal)
add_test(NAME consumer COMMAND consumer)
