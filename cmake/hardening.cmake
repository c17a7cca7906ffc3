# Hardening and path-free output of every Linux build: the flags Debian's dpkg-buildflags gives
# with hardening=+all (stack protector, _FORTIFY_SOURCE, format checks, RELRO with BIND_NOW),
# position-independent executables, and prefix maps so that no build path remains in the
# binaries or their debug information (two checkouts of one commit build the same bytes).
# dpkg-buildflags is asked when it is there, so that the build follows what the distribution
# uses; otherwise the same flags are given here. A flag the caller's CMAKE_<LANG>_FLAGS or
# linker flags already carry (a package build sets them from dpkg-buildflags) is not repeated.
# The Windows build has its own (ASLR, DEP) and gets none of these.
option(OVRT_HARDENING "Build with the distribution's hardening flags (Linux)" ON)
if(WIN32 OR NOT OVRT_HARDENING)
    return()
endif()

set(ov_harden_compile -fstack-protector-strong -Wformat -Werror=format-security -Wdate-time
    -D_FORTIFY_SOURCE=2)
set(ov_harden_link -Wl,-z,relro -Wl,-z,now)
find_program(OV_DPKG_BUILDFLAGS dpkg-buildflags)
mark_as_advanced(OV_DPKG_BUILDFLAGS)
if(OV_DPKG_BUILDFLAGS)
    # Only the hardening part: optimisation, -g and dpkg's own prefix map (of the current
    # folder) stay the build's.
    set(ov_keep "^(-fstack-protector|-fstack-clash-protection|-fcf-protection|-D_FORTIFY_SOURCE|-Wformat|-Werror=format-security|-Wdate-time|-Wl,-z,)")
    set(ov_harden_compile)
    set(ov_harden_link)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${OV_DPKG_BUILDFLAGS} --get ${kind}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
            COMMAND_ERROR_IS_FATAL ANY)
        separate_arguments(flags UNIX_COMMAND "${flags}")
        foreach(f IN LISTS flags)
            if(NOT f MATCHES "${ov_keep}")
                continue()
            elseif(kind STREQUAL LDFLAGS)
                list(APPEND ov_harden_link ${f})
            else()
                list(APPEND ov_harden_compile ${f})
            endif()
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES ov_harden_compile)
endif()

set(ov_given " ${CMAKE_CXX_FLAGS} ${CMAKE_C_FLAGS} ")
set(ov_given_link " ${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS} ")
foreach(f IN LISTS ov_harden_compile)
    if(f MATCHES "^-D_FORTIFY_SOURCE")
        # Fortification needs optimisation (glibc warns at -O0, the Debug builds) and hides
        # the accesses a sanitizer would report; a value given by the caller stands.
        if(NOT ov_given MATCHES "_FORTIFY_SOURCE" AND NOT OVRT_SANITIZE)
            add_compile_options($<$<NOT:$<CONFIG:Debug>>:${f}>)
        endif()
    elseif(NOT ov_given MATCHES " ${f} ")
        add_compile_options(${f})
    endif()
endforeach()
foreach(f IN LISTS ov_harden_link)
    if(NOT ov_given_link MATCHES " ${f} ")
        add_link_options(${f})
    endif()
endforeach()

# Executables are position independent too (PIE), like the library.
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)

# __FILE__ and the debug information name files relative to the source tree; a build folder
# outside it is named ./build.
cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${PROJECT_BINARY_DIR}" NORMALIZE ov_binary_inside)
if(NOT ov_binary_inside)
    add_compile_options(-ffile-prefix-map=${PROJECT_BINARY_DIR}=./build)
endif()
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
