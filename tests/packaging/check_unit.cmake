# Installs the tool's component into a scratch prefix, then checks the installed systemd units:
# an absolute ExecStart naming the installed ovrt, the socket unit beside it holding
# 127.0.0.1:30501, `systemd-analyze verify` clean for both, and an
# exposure of at most 2.5 in `systemd-analyze security --offline=yes`.
# -DBINARY_DIR -DWORK_DIR -DMAX_EXPOSURE
cmake_minimum_required(VERSION 3.25)
find_program(ANALYZE systemd-analyze)
if(NOT ANALYZE)
    message("SKIPPED: systemd-analyze is not installed, so the unit cannot be checked")
    return()
endif()

# expect_line(FILE KEY VALUE): FILE's KEY= line is the one line KEY=VALUE.
function(expect_line file key value)
    file(STRINGS ${file} line REGEX "^${key}=")
    if(NOT line STREQUAL "${key}=${value}")
        message(FATAL_ERROR "${file}: '${line}', expected ${key}=${value}")
    endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix}
    --component tools RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "install of the tools component failed: ${err}")
endif()
file(GLOB_RECURSE unit ${prefix}/*/ovruntime.service)
list(LENGTH unit n)
if(NOT n EQUAL 1)
    message(FATAL_ERROR "expected one installed unit under ${prefix}, found '${unit}'")
endif()
expect_line(${unit} ExecStart "${prefix}/bin/ovrt service")

# verify reads the manual pages the unit names through man(1); they are found only once
# installed where man looks, so here they are checked when this tree installs them.
set(man_check --man=no)
file(GLOB_RECURSE manpage ${prefix}/share/man/ovrt.1*)
find_program(MAN man)
if(manpage AND MAN)
    set(man_check --man=yes)
    set(ENV{MANPATH} ${prefix}/share/man)
endif()
# The service takes its port from the socket unit installed beside it.
get_filename_component(unit_dir ${unit} DIRECTORY)
set(socket ${unit_dir}/ovruntime.socket)
if(NOT EXISTS ${socket})
    message(FATAL_ERROR "no ovruntime.socket installed beside ${unit}")
endif()
expect_line(${socket} ListenDatagram 127.0.0.1:30501)
execute_process(COMMAND ${ANALYZE} verify ${man_check} ${unit} ${socket}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    message(FATAL_ERROR "systemd-analyze verify ${man_check} ${unit} ${socket} (${rc}):\n${out}${err}")
endif()

execute_process(COMMAND ${ANALYZE} security --offline=yes --no-pager ${unit}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT out MATCHES "Overall exposure level for ovruntime\\.service: ([0-9]+\\.[0-9]+)")
    message(FATAL_ERROR "no exposure figure from systemd-analyze security (${rc}):\n${out}${err}")
endif()
set(exposure ${CMAKE_MATCH_1})
message(STATUS "exposure of the installed unit: ${exposure} (at most ${MAX_EXPOSURE})")
if(exposure GREATER MAX_EXPOSURE)
    message(FATAL_ERROR "exposure ${exposure} is above ${MAX_EXPOSURE}:\n${out}")
endif()
