# Builds for 32-bit x86 Linux with the host's GCC in -m32 mode (Debian's
# lib32stdc++-12-dev and g++-multilib). Doubles are x87 doubles, GCC's
# default there; VELMORAN_I686_SSE_DOUBLES=ON makes them SSE2 doubles.
# The programs run on the 64-bit host directly.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)

set(velmoran_i686_flags "-m32")
if(VELMORAN_I686_SSE_DOUBLES)
  string(APPEND velmoran_i686_flags " -msse2 -mfpmath=sse")
endif()
set(CMAKE_C_FLAGS_INIT "${velmoran_i686_flags}")
set(CMAKE_CXX_FLAGS_INIT "${velmoran_i686_flags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
