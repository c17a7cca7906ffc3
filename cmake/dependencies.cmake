# Debian packages only (scripts/setup installs them). Both platforms get the same target names
# for what they share (Boost::headers, nlohmann_json::nlohmann_json, CLI11::CLI11, GTest::*),
# and platform-neutral names for what differs:
#   ov::crypto   digests: OpenSSL 3's libcrypto on Linux, CNG (bcrypt) on Windows
#   ov::netif    interface lists and change notifications: libmnl on Linux, IP Helper on Windows
find_package(Threads REQUIRED)

if(NOT WIN32)
    # Boost's header-only parts only: threads, files and time come from the standard library.
    find_package(Boost 1.74 REQUIRED)
    find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
    find_package(nlohmann_json 3 REQUIRED)
    find_package(CLI11 2 CONFIG REQUIRED)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(MNL REQUIRED IMPORTED_TARGET libmnl)

    add_library(ov::crypto INTERFACE IMPORTED)
    set_target_properties(ov::crypto PROPERTIES INTERFACE_LINK_LIBRARIES OpenSSL::Crypto)
    add_library(ov::netif INTERFACE IMPORTED)
    set_target_properties(ov::netif PROPERTIES INTERFACE_LINK_LIBRARIES PkgConfig::MNL)

    if(OVRT_TESTS)
        find_package(GTest REQUIRED)
        include(GoogleTest)
    endif()
    if(OVRT_BENCH)
        find_package(benchmark REQUIRED)
    endif()
    return()
endif()

# --- 32-bit Windows (cmake/toolchain-i686-w64-mingw32.cmake) ---
# Debian has no MinGW builds of Boost's compiled libraries, OpenSSL, libmnl or Google
# Benchmark: a subsystem still linking a compiled Boost library is left out
# (cmake/subsystems.cmake), digests use CNG, the benchmarks are plain timing programs
# (bench/win32/) and there are no fuzzers.
if(OVRT_FUZZ)
    message(STATUS "ovruntime: no fuzzers on Windows; OVRT_FUZZ off")
endif()
set(OVRT_FUZZ OFF CACHE BOOL "Build the libFuzzer targets (clang only)" FORCE)

# Windows 7 API level (NotifyIpInterfaceChange and friends), wide-character Win32 calls, the
# conforming C99 printf family of MinGW rather than the legacy one of msvcrt.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 UNICODE _UNICODE WIN32_LEAN_AND_MEAN
    NOMINMAX __USE_MINGW_ANSI_STDIO=1)
# libgcc, libstdc++ and winpthread go into each binary, so that the DLL and the programs import
# only DLLs of the system.
add_link_options(-static)
# clang's debug information in CodeView, which its linker writes into the PDB beside each image
# (cmake/toolchain-i686-w64-mingw32.cmake).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-gcodeview)
endif()

# The header-only libraries are taken from the host one folder at a time, through symbolic
# links: /usr/include itself holds glibc's headers, which break MinGW's.
set(OV_CROSS_INCLUDE ${PROJECT_BINARY_DIR}/cross-include)
file(MAKE_DIRECTORY ${OV_CROSS_INCLUDE})
foreach(dir boost nlohmann CLI)
    if(NOT IS_DIRECTORY /usr/include/${dir})
        message(FATAL_ERROR "ovruntime: /usr/include/${dir} is missing (run scripts/setup)")
    endif()
    if(NOT IS_SYMLINK ${OV_CROSS_INCLUDE}/${dir})
        file(CREATE_LINK /usr/include/${dir} ${OV_CROSS_INCLUDE}/${dir} SYMBOLIC)
    endif()
endforeach()

# Imported targets make the folder a system include directory: no warnings from inside Boost.
# Asio on Windows sockets needs ws2_32 and mswsock, which MinGW does not link by itself.
# Boost 1.74's asio/awaitable.hpp uses std::exchange without including <utility>, which
# MinGW's headers have not pulled in by then: every C++ unit that uses Boost gets it first.
add_library(Boost::headers INTERFACE IMPORTED)
set_target_properties(Boost::headers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${OV_CROSS_INCLUDE}
    INTERFACE_COMPILE_DEFINITIONS BOOST_ALL_NO_LIB
    INTERFACE_COMPILE_OPTIONS "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include utility>"
    INTERFACE_LINK_LIBRARIES "ws2_32;mswsock")
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${OV_CROSS_INCLUDE})
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${OV_CROSS_INCLUDE})

add_library(ov::crypto INTERFACE IMPORTED)
set_target_properties(ov::crypto PROPERTIES INTERFACE_LINK_LIBRARIES bcrypt)
add_library(ov::netif INTERFACE IMPORTED)
set_target_properties(ov::netif PROPERTIES INTERFACE_LINK_LIBRARIES "iphlpapi;ws2_32")

if(OVRT_TESTS)
    # GoogleTest and GoogleMock from Debian's sources, built with the cross compiler.
    if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
        message(FATAL_ERROR "ovruntime: /usr/src/googletest is missing (run scripts/setup)")
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL
        SYSTEM)
    foreach(t gtest gtest_main gmock gmock_main)  # Debian's sources name some themselves
        if(NOT TARGET GTest::${t})
            add_library(GTest::${t} ALIAS ${t})
        endif()
    endforeach()
    include(GoogleTest)
    include(${PROJECT_SOURCE_DIR}/cmake/wine.cmake)
endif()
