# Cross-builds for 64-bit Arm Linux with Debian's aarch64-linux-gnu GCC; the
# programs (tests included) run under qemu-aarch64 user emulation.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VELMORAN_CROSS_PREFIX aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${VELMORAN_CROSS_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${VELMORAN_CROSS_PREFIX}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${VELMORAN_CROSS_PREFIX})

# Headers and libraries come from the target's tree, programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${VELMORAN_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
