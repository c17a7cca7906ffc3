# Makes the Windows zip from the built tree, unpacks it, checks its layout, then builds a MinGW
# consumer against the unpacked tree through find_package(ovruntime) and runs it under Wine.
# -DSOURCE_DIR -DBINARY_DIR -DWORK_DIR -DGENERATOR -DVERSION -DTOOLCHAIN -DWINE_RUN -DOBJDUMP
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
run(cpack -G ZIP --config ${BINARY_DIR}/CPackConfig.cmake -B ${WORK_DIR})
set(zip ${WORK_DIR}/ovruntime-${VERSION}-win32.zip)
if(NOT EXISTS ${zip})
    message(FATAL_ERROR "no ${zip}")
endif()
file(ARCHIVE_EXTRACT INPUT ${zip} DESTINATION ${WORK_DIR}/unpacked)
set(tree ${WORK_DIR}/unpacked/ovruntime-${VERSION}-win32)
foreach(f bin/ovruntime.dll bin/ovruntime.dll.debug bin/ovrt.exe bin/ovrt.exe.debug
        lib/libovruntime.dll.a include/ovruntime/ipc.h include/ovruntime/version_info.h
        lib/cmake/ovruntime/ovruntimeConfig.cmake lib/pkgconfig/ovruntime.pc)
    if(NOT EXISTS ${tree}/${f})
        message(FATAL_ERROR "the zip has no ${f}")
    endif()
endforeach()
if(EXISTS ${BINARY_DIR}/lib/ovruntime.lib AND NOT EXISTS ${tree}/lib/ovruntime.lib)
    message(FATAL_ERROR "the build has lib/ovruntime.lib, the zip has not")
endif()
# Stripped, with the debug information beside and named by the binary.
foreach(f bin/ovruntime.dll bin/ovrt.exe)
    run(${OBJDUMP} -h ${tree}/${f})
    if(last_output MATCHES "\\.debug_info")
        message(FATAL_ERROR "${f} in the zip is not stripped")
    endif()
    if(NOT last_output MATCHES "\\.gnu_debuglink")
        message(FATAL_ERROR "${f} in the zip does not name its .debug file")
    endif()
    run(${OBJDUMP} -h ${tree}/${f}.debug)
    if(NOT last_output MATCHES "\\.debug_info")
        message(FATAL_ERROR "${f}.debug holds no debug information")
    endif()
endforeach()

# The toolchain keeps package searches inside the MinGW root, so the package is named directly.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer/project -B ${WORK_DIR}/consumer
    -G ${GENERATOR} -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
    -Dovruntime_DIR=${tree}/lib/cmake/ovruntime)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
file(READ ${WORK_DIR}/consumer/CMakeCache.txt cache)
if(NOT cache MATCHES "ovruntime_DIR:[A-Z]+=${tree}/lib/cmake/ovruntime")
    message(FATAL_ERROR "the consumer did not take the package from the zip")
endif()
file(COPY ${tree}/bin/ovruntime.dll DESTINATION ${WORK_DIR}/consumer)
run(${WINE_RUN} ${WORK_DIR}/consumer/consumer.exe)
message(STATUS "consumer of the unpacked zip under Wine: ${last_output}")
