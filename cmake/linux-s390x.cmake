# Cross-builds for big-endian 64-bit IBM Z Linux with Debian's s390x-linux-gnu GCC; the
# programs (tests included) run under qemu-s390x user emulation.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(VELMORAN_CROSS_PREFIX s390x-linux-gnu)
set(CMAKE_C_COMPILER ${VELMORAN_CROSS_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${VELMORAN_CROSS_PREFIX}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L /usr/${VELMORAN_CROSS_PREFIX})

# Headers and libraries come from the target's tree, programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${VELMORAN_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
