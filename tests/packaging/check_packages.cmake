# Builds the Debian packages from the built tree, unpacks them into a scratch root, runs the
# unpacked ovrt and builds a consumer against the unpacked development package.
# -DSOURCE_DIR -DBINARY_DIR -DWORK_DIR -DGENERATOR -DVERSION -DMAJOR [-DSANITIZE=list]
# A sanitized tree makes sanitized packages; the consumer is then built with the same runtime.
cmake_minimum_required(VERSION 3.25)
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
    endif()
    set(last_output "${out}" PARENT_SCOPE)
endfunction()
function(expect_match text regex what)
    if(NOT text MATCHES "${regex}")
        message(FATAL_ERROR "${what}: expected to match '${regex}', got:\n${text}")
    endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(debs ${WORK_DIR}/debs)
run(cpack --config ${BINARY_DIR}/CPackConfig.cmake -B ${debs})

# Exactly the three packages, versioned from the project.
file(GLOB made RELATIVE ${debs} ${debs}/*.deb)
list(SORT made)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch
    OUTPUT_STRIP_TRAILING_WHITESPACE)
set(lib libovruntime${MAJOR})
set(expected libovruntime-dev_${VERSION}_${arch}.deb ${lib}_${VERSION}_${arch}.deb
    ovruntime-tools_${VERSION}_${arch}.deb)
if(NOT made STREQUAL expected)
    message(FATAL_ERROR "packages: expected ${expected}, made ${made}")
endif()

function(field deb name out)
    run(dpkg-deb -f ${debs}/${deb} ${name})
    string(STRIP "${last_output}" v)
    set(${out} "${v}" PARENT_SCOPE)
endfunction()
function(contents deb out)
    run(dpkg-deb -c ${debs}/${deb})
    set(${out} "${last_output}" PARENT_SCOPE)
endfunction()

string(REPLACE "." "\\." v_re "${VERSION}")
set(exact_lib "(^|, )${lib} \\(= ${v_re}\\)(,|$)")
list(GET expected 0 dev_deb)
list(GET expected 1 lib_deb)
list(GET expected 2 tools_deb)

# The library package: the .so.1 and nothing a second version could not install beside it; its
# dependencies and its shlibs line come from the ELF file.
field(${lib_deb} Depends d)
expect_match("${d}" "(^|, )libc6 \\(>= [0-9.]+\\)" "${lib_deb} Depends")
expect_match("${d}" "(^|, )libssl3 " "${lib_deb} Depends")
contents(${lib_deb} c)
expect_match("${c}" "/libovruntime\\.so\\.${MAJOR} -> libovruntime\\.so\\.${v_re}\n" "${lib_deb}")
if(c MATCHES "include/|libovruntime\\.so ->|bin/")
    message(FATAL_ERROR "${lib_deb} holds development or tool files:\n${c}")
endif()
run(dpkg-deb -I ${debs}/${lib_deb} shlibs)
expect_match("${last_output}" "^libovruntime ${MAJOR} ${lib} \\(= ${v_re}\\)" "${lib_deb} shlibs")

# The development package: headers, the .so link, the CMake package, the pkg-config file.
field(${dev_deb} Depends d)
expect_match("${d}" "${exact_lib}" "${dev_deb} Depends")
contents(${dev_deb} c)
foreach(f "include/ovruntime/ipc\\.h" "include/ovruntime/version_info\\.h"
        "/libovruntime\\.so -> libovruntime\\.so\\.${MAJOR}" "cmake/ovruntime/ovruntimeConfig\\.cmake"
        "pkgconfig/ovruntime\\.pc")
    expect_match("${c}" "${f}" "${dev_deb} contents")
endforeach()
if(c MATCHES "\\.so\\.${MAJOR}[ .]|bin/")
    message(FATAL_ERROR "${dev_deb} holds runtime or tool files:\n${c}")
endif()

# The tool package: ovrt needs the library package at exactly this version, found by
# dpkg-shlibdeps from the library in the tree.
field(${tools_deb} Depends d)
expect_match("${d}" "${exact_lib}" "${tools_deb} Depends")
expect_match("${d}" "(^|, )libc6 \\(>= [0-9.]+\\)" "${tools_deb} Depends")
contents(${tools_deb} c)
expect_match("${c}" "\\./usr/bin/ovrt\n" "${tools_deb} contents")
expect_match("${c}" "\\./usr/lib/systemd/system/ovruntime\\.service\n" "${tools_deb} contents")

# Every file the tree installs is in exactly one package, and whatever is installed for the
# tool's users (manual page, shell completion) is in the tool's.
set(full ${WORK_DIR}/full)
run(${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${full})
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${full} ${full}/*)
set(packaged)
foreach(deb IN LISTS expected)
    file(MAKE_DIRECTORY ${WORK_DIR}/one/${deb})
    run(dpkg-deb -x ${debs}/${deb} ${WORK_DIR}/one/${deb})
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${WORK_DIR}/one/${deb}/usr
        ${WORK_DIR}/one/${deb}/usr/*)
    foreach(f IN LISTS files)
        if(f IN_LIST packaged)
            message(FATAL_ERROR "${f} is in two packages")
        endif()
        if(deb STREQUAL lib_deb AND NOT f MATCHES "libovruntime\\.so\\.")
            message(FATAL_ERROR "${lib_deb} holds ${f}")
        endif()
        if(f MATCHES "^share/(man|bash-completion)/" AND NOT deb STREQUAL tools_deb)
            message(FATAL_ERROR "${f} is in ${deb}, not in ${tools_deb}")
        endif()
    endforeach()
    list(APPEND packaged ${files})
endforeach()
foreach(f IN LISTS installed)
    if(NOT f IN_LIST packaged)
        message(FATAL_ERROR "${f} is installed but in no package")
    endif()
endforeach()
list(LENGTH installed n)
message(STATUS "${n} installed files, each in one package")

# Unpacked into a scratch root: the tool runs from it, and a consumer builds against it.
set(root ${WORK_DIR}/root)
foreach(deb IN LISTS expected)
    run(dpkg-deb -x ${debs}/${deb} ${root})
endforeach()
file(STRINGS ${root}/usr/lib/systemd/system/ovruntime.service exec REGEX "^ExecStart=")
if(NOT exec STREQUAL "ExecStart=/usr/bin/ovrt service")
    message(FATAL_ERROR "packaged unit: '${exec}'")
endif()
file(GLOB_RECURSE so ${root}/usr/lib/libovruntime.so.${MAJOR})
list(GET so 0 so)
get_filename_component(libdir ${so} DIRECTORY)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${root}/usr/bin/ovrt version)
expect_match("${last_output}" "${v_re}" "unpacked ovrt version")
message(STATUS "unpacked ovrt version: ${last_output}")

set(san_flags)
if(SANITIZE)
    set(san_flags -fsanitize=${SANITIZE})
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer/project -B ${WORK_DIR}/consumer
    -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${root}/usr "-DCMAKE_CXX_FLAGS=${san_flags}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${WORK_DIR}/consumer/consumer)
message(STATUS "consumer of the unpacked development package: ${last_output}")
file(READ ${WORK_DIR}/consumer/CMakeCache.txt cache)
expect_match("${cache}" "ovruntime_DIR:PATH=${root}/usr/" "consumer found the package in the root")

file(GLOB pcdir ${root}/usr/lib/pkgconfig ${root}/usr/lib/*/pkgconfig)
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pcdir} PKG_CONFIG_LIBDIR=${pcdir}
    pkg-config --cflags --libs ovruntime
    OUTPUT_VARIABLE flags RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know the unpacked ovruntime")
endif()
expect_match("${flags}" "-I${root}/usr/" "pkg-config flags")
separate_arguments(flags UNIX_COMMAND "${flags}")
run(c++ -std=c++20 ${san_flags} ${SOURCE_DIR}/tests/consumer/project/main.cpp ${flags}
    -o ${WORK_DIR}/pc-consumer)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${WORK_DIR}/pc-consumer)
