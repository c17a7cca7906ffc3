# A subsystem that cannot be built stops the configure step with the reason, instead of leaving
# the library without it: one with a platform layer for the other system only, one standing on
# a subsystem not declared. Each is a small project of its own using cmake/subsystems.cmake.
# -DSOURCE_DIR -DWORK_DIR
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
if(WIN32)
    set(other linux)
else()
    set(other win32)
endif()
foreach(case "platform:ov_subsystem(foo)\n:foo has no (linux|win32) platform layer"
        "dependency:ov_subsystem(bar DEPS nothere)\n:bar needs nothere, which is not declared")
    string(REPLACE ":" ";" case "${case}")
    list(GET case 0 name)
    list(GET case 1 call)
    list(GET case 2 reason)
    set(dir ${WORK_DIR}/${name})
    file(WRITE ${dir}/src/platform/foo/${other}/foo.cpp "")
    file(WRITE ${dir}/src/bar/bar.cpp "")
    file(WRITE ${dir}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(subsystem_${name} LANGUAGES NONE)
include(${SOURCE_DIR}/cmake/subsystems.cmake)
${call}")
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${dir} -B ${dir}/build
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(rc EQUAL 0)
        message(FATAL_ERROR "${name}: configure succeeded:\n${out}")
    endif()
    if(NOT err MATCHES "${reason}")
        message(FATAL_ERROR "${name}: configure failed without the reason '${reason}':\n${err}")
    endif()
    message(STATUS "${name}: configure stops: ${reason}")
endforeach()
