# Makes the two Windows zips from the built tree and unpacks them: the package (binaries stripped,
# import libraries, headers, CMake and pkg-config packages, licence, README) and the symbols (the
# debug files, which match the stripped binaries). Then builds consumers against the unpacked
# package through find_package(ovruntime) and runs them under Wine: a MinGW C++ program by each
# compiler of the MinGW toolchain file, and a C program of an MSVC-compatible toolchain.
# -DSOURCE_DIR -DBINARY_DIR -DWORK_DIR -DGENERATOR -DVERSION -DTOOLCHAIN -DWINE_RUN -DOBJDUMP
# -DREADOBJ -DPDBUTIL (- when the build has no PDBs) -DLLVM_DLLTOOL
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
run(cpack -G ZIP --config ${BINARY_DIR}/CPackConfig.cmake -B ${WORK_DIR})
set(name ovruntime-${VERSION}-win32)
foreach(part package symbols)
    set(zip ${WORK_DIR}/${name}.zip)
    if(part STREQUAL "symbols")
        set(zip ${WORK_DIR}/${name}-symbols.zip)
    endif()
    if(NOT EXISTS ${zip})
        message(FATAL_ERROR "no ${zip}")
    endif()
    file(ARCHIVE_EXTRACT INPUT ${zip} DESTINATION ${WORK_DIR}/${part})
    file(GLOB_RECURSE files RELATIVE ${WORK_DIR}/${part}/${name} ${WORK_DIR}/${part}/${name}/*)
    set(${part}_files ${files})
endforeach()
set(tree ${WORK_DIR}/package/${name})
set(symbols ${WORK_DIR}/symbols/${name})

# What each archive holds: the debug files all in the second, nothing else there.
set(expected bin/ovruntime.dll bin/ovrt.exe lib/libovruntime.dll.a lib/ovruntime.lib
    include/ovruntime/ipc.h include/ovruntime/ovruntime.h include/ovruntime/version_info.h
    lib/cmake/ovruntime/ovruntimeConfig.cmake lib/pkgconfig/ovruntime.pc LICENSE.txt README.txt
    share/doc/ovruntime/html/index.html)
set(expected_symbols bin/ovruntime.dll.debug bin/ovrt.exe.debug)
if(NOT PDBUTIL STREQUAL "-")
    list(APPEND expected_symbols bin/ovruntime.pdb bin/ovrt.pdb)
endif()
foreach(f IN LISTS expected)
    if(NOT f IN_LIST package_files)
        message(FATAL_ERROR "the zip has no ${f}")
    endif()
endforeach()
list(SORT expected_symbols)
list(SORT symbols_files)
if(NOT symbols_files STREQUAL expected_symbols)
    message(FATAL_ERROR "the symbols zip holds '${symbols_files}', not '${expected_symbols}'")
endif()
list(FILTER package_files INCLUDE REGEX "\\.(pdb|debug)$")
if(package_files)
    message(FATAL_ERROR "debug files in the package zip: ${package_files}")
endif()
file(READ ${tree}/README.txt readme)
foreach(phrase "ovruntime.lib" "libovruntime.dll.a" "OVRT_CXX_OVER_C" "${name}-symbols.zip")
    string(FIND "${readme}" "${phrase}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "README.txt does not mention ${phrase}")
    endif()
endforeach()
file(SIZE ${tree}/LICENSE.txt licence_size)
if(licence_size LESS 100)
    message(FATAL_ERROR "LICENSE.txt holds ${licence_size} bytes, no licence text")
endif()

# Stripped, naming their debug files, which hold the debug information; with the symbols
# unpacked over the package, each binary's PDB matches it (GUID and age) and holds its symbols.
foreach(f bin/ovruntime.dll bin/ovrt.exe)
    run(${OBJDUMP} -h ${tree}/${f})
    expect_no_match("${last_output}" "\\.debug_info" "${f} in the zip is not stripped")
    expect_match("${last_output}" "\\.gnu_debuglink" "${f} in the zip, naming its .debug file")
    run(${OBJDUMP} -h ${symbols}/${f}.debug)
    expect_match("${last_output}" "\\.debug_info" "${f}.debug, its debug information")
endforeach()
file(COPY ${symbols}/ DESTINATION ${tree})
run(${SOURCE_DIR}/tests/build/image_check.sh ${READOBJ} ${PDBUTIL}
    ${tree}/bin/ovruntime.dll:ov_status_name ${tree}/bin/ovrt.exe:main)
message(STATUS "${last_output}")

# A MinGW C++ consumer, by each compiler of the toolchain file (the library's C++ interface
# taken by both). The toolchain keeps package searches inside the MinGW root, so the package is
# named directly.
foreach(compiler gcc clang)
    set(consumer ${WORK_DIR}/consumer-${compiler})
    run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer/project -B ${consumer}
        -G ${GENERATOR} -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DOVRT_WIN32_COMPILER=${compiler}
        -Dovruntime_DIR=${tree}/lib/cmake/ovruntime)
    run(${CMAKE_COMMAND} --build ${consumer})
    file(READ ${consumer}/CMakeCache.txt cache)
    if(NOT cache MATCHES "ovruntime_DIR:[A-Z]+=${tree}/lib/cmake/ovruntime")
        message(FATAL_ERROR "the ${compiler} consumer did not take the package from the zip")
    endif()
    file(COPY ${tree}/bin/ovruntime.dll DESTINATION ${consumer})
    run(${WINE_RUN} ${consumer}/consumer.exe)
    message(STATUS "MinGW consumer (${compiler}) of the unpacked zip under Wine: ${last_output}")
endforeach()

# A C consumer of an MSVC-compatible toolchain (clang-cl, lld-link): the package gives it
# ovruntime.lib and nothing its linker lacks.
set(consumer ${WORK_DIR}/consumer-msvc)
set(msvc ${SOURCE_DIR}/tests/consumer/msvc_project)
run(${CMAKE_COMMAND} -S ${msvc} -B ${consumer} -G ${GENERATOR}
    -DCMAKE_TOOLCHAIN_FILE=${msvc}/toolchain-clang-cl.cmake -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_C_STANDARD_LIBRARIES= -Dovruntime_DIR=${tree}/lib/cmake/ovruntime
    -DKERNEL32_DEF=${SOURCE_DIR}/tests/capi/kernel32.def -DLLVM_DLLTOOL=${LLVM_DLLTOOL}
    -DPROGRAM_H_DIR=${SOURCE_DIR}/tests/capi)
run(${CMAKE_COMMAND} --build ${consumer})
file(COPY ${tree}/bin/ovruntime.dll DESTINATION ${consumer})
run(${WINE_RUN} ${consumer}/msvc_consumer.exe)
if(NOT last_output MATCHES "msvc consumer: ok ${VERSION}")
    message(FATAL_ERROR "the MSVC consumer printed '${last_output}'")
endif()
message(STATUS "MSVC-toolchain consumer of the unpacked zip under Wine: ${last_output}")
