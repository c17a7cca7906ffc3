# Cross build for 32-bit Windows with Debian's MinGW-w64 compilers. The posix thread model
# gives std::thread, std::mutex and std::shared_mutex (through winpthread, linked statically).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_SYSTEM_VERSION 6.1)

set(OV_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${OV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${OV_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${OV_MINGW_TRIPLE}-objdump)

# Libraries and headers come from the MinGW sysroot only; never from the host's /usr/include
# (its glibc headers break MinGW's). The header-only libraries the build needs from the host are
# exposed one folder at a time (cmake/dependencies.cmake).
set(CMAKE_FIND_ROOT_PATH /usr/${OV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
