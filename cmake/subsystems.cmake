# Each subsystem is compiled once into objects (position independent, symbols hidden), which
# make both a static archive and part of the shared library. Tests link the archive of the
# subsystem they exercise, so they reach internal classes; the shared library exports only what
# the public headers mark with OVRT_API.
#
# ov_subsystem(NAME [DEPS sub...] [LIBS target...])
#   sources: src/NAME/*.cpp, and the platform layer's src/platform/NAME/*.cpp (shared by both
#   platforms) with the implementation of the platform built for, src/platform/NAME/OV_PLATFORM/.
#   A subsystem with a platform layer but no implementation for OV_PLATFORM, or one standing on a
#   subsystem not declared before it, is a configure error: the library would lack part of its
#   interface.
if(WIN32)
    set(OV_PLATFORM win32)
else()
    set(OV_PLATFORM linux)
endif()

# The subsystems built are listed in the global property OV_SUBSYSTEMS, for parts that build per
# subsystem.
function(ov_subsystem name)
    cmake_parse_arguments(A "" "" "DEPS;LIBS" ${ARGN})
    set(platform_dir ${PROJECT_SOURCE_DIR}/src/platform/${name})
    if(IS_DIRECTORY ${platform_dir} AND NOT IS_DIRECTORY ${platform_dir}/${OV_PLATFORM})
        message(FATAL_ERROR "ovruntime: ${name} has no ${OV_PLATFORM} platform layer "
            "(src/platform/${name}/${OV_PLATFORM}/)")
    endif()
    foreach(d IN LISTS A_DEPS)
        if(NOT TARGET ov_${d})
            message(FATAL_ERROR "ovruntime: ${name} needs ${d}, which is not declared before it")
        endif()
    endforeach()
    file(GLOB srcs CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp
        ${platform_dir}/*.cpp
        ${platform_dir}/${OV_PLATFORM}/*.cpp)
    # The shared platform helpers are ov_base's (src/CMakeLists.txt), linked by foundation.
    get_property(base_sources GLOBAL PROPERTY OV_BASE_SOURCES)
    if(base_sources)
        list(REMOVE_ITEM srcs ${base_sources})
    endif()
    if(NOT srcs)
        message(FATAL_ERROR "ovruntime: ${name} has no sources (src/${name}/)")
    endif()
    # Compiled once as objects: the archive and the shared library both take them.
    add_library(ov_${name}_obj OBJECT ${srcs})
    target_include_directories(ov_${name}_obj PUBLIC
        $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
        $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>
        $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/generated>)
    target_compile_definitions(ov_${name}_obj PRIVATE OVRT_BUILDING_LIBRARY)
    set(deps)
    set(dep_objs)
    foreach(d IN LISTS A_DEPS)
        list(APPEND deps ov_${d})
        list(APPEND dep_objs ov_${d}_obj)
    endforeach()
    target_link_libraries(ov_${name}_obj PUBLIC ${dep_objs} ${A_LIBS} ov_build_flags
        Threads::Threads)

    add_library(ov_${name} STATIC $<TARGET_OBJECTS:ov_${name}_obj>)
    target_include_directories(ov_${name} PUBLIC
        $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
        $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>
        $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/generated>)
    target_link_libraries(ov_${name} PUBLIC ${deps} ${A_LIBS} ov_build_flags Threads::Threads)
    # Programs linking the archive take the objects directly, not through the DLL's imports.
    target_compile_definitions(ov_${name} INTERFACE OVRT_STATIC)
    set_property(GLOBAL APPEND PROPERTY OV_SUBSYSTEM_TARGETS ov_${name}_obj)
    set_property(GLOBAL APPEND PROPERTY OV_SUBSYSTEMS ${name})
endfunction()

# ov_subsystem_programs(PREFIX OUT SOURCE...): for each SOURCE named SUBSYSTEM_*.cpp (bench/,
# fuzz/) whose subsystem is built, a program PREFIX_NAME (NAME: the file's name without .cpp)
# linked with that subsystem's archive; OUT is set to the list of the programs made.
function(ov_subsystem_programs prefix out)
    set(made)
    foreach(src IN LISTS ARGN)
        get_filename_component(name ${src} NAME_WE)
        string(REGEX REPLACE "_.*" "" subsystem ${name})
        if(TARGET ov_${subsystem})
            add_executable(${prefix}_${name} ${src})
            target_link_libraries(${prefix}_${name} PRIVATE ov_${subsystem})
            list(APPEND made ${prefix}_${name})
        endif()
    endforeach()
    set(${out} ${made} PARENT_SCOPE)
endfunction()

# ov_tests(NAME [DEPS target...]); each case is labelled NAME: tests/NAME/*.cpp (both platforms)
# and tests/NAME/OV_PLATFORM/*.cpp into one GoogleTest program, each case a CTest test of its own
# so that `ctest -j` runs them in parallel, in separate processes. Scripts beside them
# (tests/NAME/*.sh, tests/NAME/OV_PLATFORM/*.sh) run on the host as tests NAME.SCRIPT, for what
# a test program cannot do from inside (run a Linux and a Windows process side by side, read
# Wine's debug channels); see ov_script_test for what they are given.
function(ov_tests name)
    cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
    if(TARGET ov_${name})
        file(GLOB scripts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${name}/*.sh
            ${PROJECT_SOURCE_DIR}/tests/${name}/${OV_PLATFORM}/*.sh)
        foreach(script IN LISTS scripts)
            get_filename_component(script_name ${script} NAME_WE)
            ov_script_test(${name}.${script_name} ${name} ${script})
        endforeach()
    endif()
    file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${name}/*.cpp
        ${PROJECT_SOURCE_DIR}/tests/${name}/${OV_PLATFORM}/*.cpp)
    if(NOT srcs OR NOT TARGET ov_${name})
        return()
    endif()
    add_executable(test_${name} ${srcs})
    if(TARGET ov_wine_prefix)
        add_dependencies(test_${name} ov_wine_prefix)
    endif()
    target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(test_${name} PRIVATE ov_${name} ${A_DEPS} GTest::gtest GTest::gmock
        GTest::gtest_main)
    # Every test file parses the same test framework and standard headers: parse them once.
    target_precompile_headers(test_${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h> <chrono>
        <string> <thread> <vector>)
    # Paths as the test program sees them: under Wine the host's / is drive Z:.
    ov_native_path(data_dir ${PROJECT_SOURCE_DIR}/tests/${name}/data)
    target_compile_definitions(test_${name} PRIVATE OVRT_TEST_DATA_DIR="${data_dir}")
    if(TARGET ovrt)
        ov_native_path(tool_path $<TARGET_FILE:ovrt>)
        target_compile_definitions(test_${name} PRIVATE OVRT_TOOL_PATH="${tool_path}")
        add_dependencies(test_${name} ovrt)
    endif()
    # A case whose name contains "FixedPort" binds a well-known port (30500-30504): those
    # cases hold one CTest resource lock so that no two of them run at once.
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-*FixedPort*"
        PROPERTIES LABELS ${name} TIMEOUT 300 ${OV_TEST_PLATFORM_PROPERTIES})
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "*FixedPort*"
        PROPERTIES LABELS ${name} TIMEOUT 300 RESOURCE_LOCK ovrt_fixed_ports
        ${OV_TEST_PLATFORM_PROPERTIES})
endfunction()

# ov_native_path(VAR PATH): PATH as a program of the platform built for names it: unchanged on
# Linux, on drive Z: (where Wine shows the host's root) for Windows.
function(ov_native_path var path)
    if(WIN32)
        set(${var} "Z:${path}" PARENT_SCOPE)
    else()
        set(${var} "${path}" PARENT_SCOPE)
    endif()
endfunction()

# ov_script_test(TEST LABEL SCRIPT [ARGS...]): SCRIPT runs on the host as CTest test TEST, in its
# own scratch folder (the working directory), with the environment:
#   OVRT_TOOL       this build's tool (bin/ovrt or bin/ovrt.exe), when it is built
#   OVRT_RUN        what runs a program of this build: empty on Linux, bin/wine-run on Windows
#                   (so ${OVRT_RUN} "$OVRT_TOOL" version, OVRT_RUN unquoted, works on both)
#   OVRT_BIN_DIR    the build's bin/ folder (the test programs, to run one under another Wine
#                   prefix: OVRT_WINE_PREFIX=win10 ${OVRT_RUN} "$OVRT_BIN_DIR/test_utils.exe")
#   OVRT_HOST_TOOL  Windows: the Linux build's tool when the tree was configured with
#                   -DOVRT_HOST_TOOL=... (scripts/test does); a script needing it skips without
#                   it by exiting 77
function(ov_script_test test label script)
    set(env "OVRT_BIN_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
    if(TARGET ovrt)
        list(APPEND env "OVRT_TOOL=$<TARGET_FILE:ovrt>")
    endif()
    if(WIN32)
        list(APPEND env "OVRT_RUN=${OV_WINE_RUN}" "OVRT_HOST_TOOL=${OVRT_HOST_TOOL}")
    else()
        list(APPEND env "OVRT_RUN=")
    endif()
    set(work ${PROJECT_BINARY_DIR}/tests/scratch/${test})
    file(MAKE_DIRECTORY ${work})
    add_test(NAME ${test} COMMAND ${script} ${ARGN} WORKING_DIRECTORY ${work})
    set_tests_properties(${test} PROPERTIES LABELS ${label} TIMEOUT 300 SKIP_RETURN_CODE 77
        ENVIRONMENT "${env}" ${OV_TEST_PLATFORM_PROPERTIES})
endfunction()
