# Builds a consumer (a C++14 project: the imported target must raise it to C++17) against the
# build tree's own package (export()), then installs the build tree into a scratch prefix and
# builds the consumer against that twice: through find_package(ovruntime) and through
# pkg-config. Also checks that a symbol internal to the library cannot be linked, and that a
# parent project adding this tree with add_subdirectory gets the target and installs nothing.
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
# A sanitized library (-DSANITIZE=list) needs consumers built with the same runtime.
set(san_flags)
if(SANITIZE)
    set(san_flags -fsanitize=${SANITIZE})
endif()

# The build tree's package.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer/project -B ${WORK_DIR}/tree-build
    -G ${GENERATOR} -Dovruntime_DIR=${BINARY_DIR} "-DCMAKE_CXX_FLAGS=${san_flags}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/tree-build)
run(${WORK_DIR}/tree-build/consumer)
message(STATUS "consumer of the build tree: ${last_output}")

# add_subdirectory: configured only (building it is building the library once more). The
# parent's install step must install nothing of this tree.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer/project -B ${WORK_DIR}/subdir-build
    -G ${GENERATOR} -DOVRT_FROM_SOURCE=${SOURCE_DIR})
run(${CMAKE_COMMAND} --install ${WORK_DIR}/subdir-build --prefix ${WORK_DIR}/subdir-prefix)
file(GLOB_RECURSE leaked ${WORK_DIR}/subdir-prefix/*)
if(leaked)
    message(FATAL_ERROR "a parent project's install installs this tree's files: ${leaked}")
endif()

set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix})

# CMake package.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer/project -B ${WORK_DIR}/cmake-build
    -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_CXX_FLAGS=${san_flags}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-build)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib ${WORK_DIR}/cmake-build/consumer)
message(STATUS "find_package consumer: ${last_output}")

# pkg-config.
file(GLOB pcdir ${prefix}/lib*/pkgconfig)
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pcdir}
    pkg-config --cflags --libs ovruntime
    OUTPUT_VARIABLE flags RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know ovruntime")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
run(c++ -std=c++17 ${san_flags} ${SOURCE_DIR}/tests/consumer/project/main.cpp ${flags}
    -o ${WORK_DIR}/pc-consumer)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib ${WORK_DIR}/pc-consumer)
message(STATUS "pkg-config consumer: ${last_output}")

# Only the exported interface links.
execute_process(COMMAND c++ -std=c++17 ${san_flags} ${SOURCE_DIR}/tests/consumer/project/internal.cpp ${flags}
    -o ${WORK_DIR}/internal RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(rc EQUAL 0)
    message(FATAL_ERROR "an internal symbol of the library could be linked")
endif()
