# Cross build for 32-bit Windows over Debian's MinGW-w64 runtime: its headers, import libraries,
# and the posix-thread-model GCC's libstdc++, libgcc and winpthread (linked statically), which
# give std::thread, std::mutex and std::shared_mutex and the MinGW C++ ABI.
#
# OVRT_WIN32_COMPILER picks the compiler over that runtime:
#   clang (default)  Debian's clang with --target=i686-w64-mingw32 and lld: CodeView debug
#                    information, and a PDB beside every image (bin/NAME.pdb), which the image
#                    names by its bare file name; the same exception model (DWARF) and C++ ABI
#                    as the GCC that built libstdc++
#   gcc              the MinGW GCC and GNU ld (DWARF debug information, no PDB)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_SYSTEM_VERSION 6.1)

set(OV_MINGW_TRIPLE i686-w64-mingw32)
set(OVRT_WIN32_COMPILER clang CACHE STRING "Compiler of the Win32 build: clang or gcc")
set_property(CACHE OVRT_WIN32_COMPILER PROPERTY STRINGS clang gcc)
# try_compile projects see the choice of the project that runs them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OVRT_WIN32_COMPILER)

set(CMAKE_RC_COMPILER ${OV_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${OV_MINGW_TRIPLE}-objdump)
# ASLR and DEP in every image (both linkers take these spellings).
set(ov_image_flags "-Wl,--dynamicbase -Wl,--nxcompat")

if(OVRT_WIN32_COMPILER STREQUAL "gcc")
    set(CMAKE_C_COMPILER ${OV_MINGW_TRIPLE}-gcc-posix)
    set(CMAKE_CXX_COMPILER ${OV_MINGW_TRIPLE}-g++-posix)
elseif(OVRT_WIN32_COMPILER STREQUAL "clang")
    # clang finds a MinGW GCC's libstdc++, crtbegin.o (which registers the DWARF unwind tables)
    # and libraries under SYSROOT/lib/gcc/TRIPLE/VERSION, with the C runtime in SYSROOT/TRIPLE;
    # it reads VERSION as a number, which Debian's "12-posix" folder is not. A folder of two
    # links in the build tree gives it that layout over the posix GCC's files.
    file(GLOB ov_gcc_dirs LIST_DIRECTORIES true /usr/lib/gcc/${OV_MINGW_TRIPLE}/*-posix)
    list(SORT ov_gcc_dirs COMPARE NATURAL ORDER DESCENDING)
    list(GET ov_gcc_dirs 0 ov_gcc_dir)
    if(NOT IS_DIRECTORY "${ov_gcc_dir}")
        message(FATAL_ERROR "ovruntime: no posix MinGW GCC under /usr/lib/gcc/${OV_MINGW_TRIPLE}")
    endif()
    get_filename_component(ov_gcc_version ${ov_gcc_dir} NAME)
    string(REGEX MATCH "^[0-9]+" ov_gcc_version ${ov_gcc_version})
    set(ov_root ${CMAKE_BINARY_DIR}/mingw-root)
    file(MAKE_DIRECTORY ${ov_root}/lib/gcc/${OV_MINGW_TRIPLE})
    file(CREATE_LINK ${ov_gcc_dir} ${ov_root}/lib/gcc/${OV_MINGW_TRIPLE}/${ov_gcc_version} SYMBOLIC)
    file(CREATE_LINK /usr/${OV_MINGW_TRIPLE} ${ov_root}/${OV_MINGW_TRIPLE} SYMBOLIC)

    set(CMAKE_C_COMPILER clang)
    set(CMAKE_CXX_COMPILER clang++)
    set(CMAKE_C_COMPILER_TARGET ${OV_MINGW_TRIPLE})
    set(CMAKE_CXX_COMPILER_TARGET ${OV_MINGW_TRIPLE})
    # --sysroot rather than CMAKE_SYSROOT: packages and libraries are still looked for in the
    # MinGW root below, not in the folder of links. GCC's libstdc++ keeps its thread-local
    # variables (std::call_once's among them) in emulated TLS, which clang then uses too.
    # (The project compiles with -gcodeview: given here, it would also reach the link lines,
    # where clang warns that it is unused.)
    set(CMAKE_C_FLAGS_INIT "--sysroot=${ov_root} -femulated-tls")
    set(CMAKE_CXX_FLAGS_INIT "--sysroot=${ov_root} -femulated-tls")
    # -pthread links winpthread, as the posix GCC does by itself. -pdb= writes NAME.pdb beside
    # NAME.dll or NAME.exe; /pdbaltpath:%_PDB% records its bare name in the image.
    string(APPEND ov_image_flags
        " -fuse-ld=lld -pthread -Wl,-pdb= -Wl,-Xlink=-pdbaltpath:%_PDB%")
else()
    message(FATAL_ERROR "ovruntime: OVRT_WIN32_COMPILER is clang or gcc, not '${OVRT_WIN32_COMPILER}'")
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "${ov_image_flags}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${ov_image_flags}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${ov_image_flags}")

# Libraries and headers come from the MinGW sysroot only; never from the host's /usr/include
# (its glibc headers break MinGW's). The header-only libraries the build needs from the host are
# exposed one folder at a time (cmake/dependencies.cmake).
set(CMAKE_FIND_ROOT_PATH /usr/${OV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
