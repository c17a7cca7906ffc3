# Builds the Debian packages from the built tree and checks them: lintian (no error, no
# warning), the library's symbols against debian/ (dpkg-gensymbols), stripped binaries with their
# debug information in the debug packages, the maintainer scripts; installs and removes them in a
# scratch dpkg root; unpacks them, runs the unpacked ovrt and builds a consumer against the
# unpacked development package.
# -DSOURCE_DIR -DBINARY_DIR -DWORK_DIR -DGENERATOR -DVERSION -DMAJOR -DLIBDIR [-DSANITIZE=list]
# A sanitized tree makes sanitized packages; the consumer is then built with the same runtime.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../consumer/run.cmake)
function(expect_match text regex what)
    if(NOT text MATCHES "${regex}")
        message(FATAL_ERROR "${what}: expected to match '${regex}', got:\n${text}")
    endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(debs ${WORK_DIR}/debs)
run(cpack --config ${BINARY_DIR}/CPackConfig.cmake -B ${debs})

# Exactly the three packages and the two debug packages, versioned from the project with the
# Debian revision the tree was configured with.
file(STRINGS ${BINARY_DIR}/CMakeCache.txt release REGEX "^OVRT_PACKAGE_RELEASE:")
string(REGEX REPLACE "^[^=]*=" "" release "${release}")
set(deb_version ${VERSION}-${release})
file(GLOB made RELATIVE ${debs} ${debs}/*.deb)
list(SORT made)
file(GLOB made_debug RELATIVE ${debs} ${debs}/*.ddeb)
list(SORT made_debug)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch
    OUTPUT_STRIP_TRAILING_WHITESPACE)
set(lib libovruntime${MAJOR})
set(expected libovruntime-dev_${deb_version}_${arch}.deb ${lib}_${deb_version}_${arch}.deb
    ovruntime-tools_${deb_version}_${arch}.deb)
set(expected_debug ${lib}-dbgsym_${deb_version}_${arch}.ddeb
    ovruntime-tools-dbgsym_${deb_version}_${arch}.ddeb)
if(NOT made STREQUAL expected OR NOT made_debug STREQUAL expected_debug)
    message(FATAL_ERROR "packages: expected ${expected} ${expected_debug}, made ${made} ${made_debug}")
endif()

# lintian: no error and no warning on any package. Only a tree configured for a prefix other
# than /usr, whose libdir is not the multiarch one (scripts/package builds for /usr), may put
# the pkg-config file where a cross build does not look.
set(suppress)
if(NOT LIBDIR MATCHES "/")
    set(suppress --suppress-tags pkg-config-unavailable-for-cross-compilation)
endif()
set(all_debs)
foreach(d IN LISTS expected expected_debug)
    list(APPEND all_debs ${debs}/${d})
endforeach()
execute_process(COMMAND lintian --no-cfg --display-level ">=warning" --fail-on error,warning
    ${suppress} ${all_debs} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "running with root privileges is not recommended!\n" "" err "${err}")
if(NOT rc EQUAL 0 OR out MATCHES "(^|\n)[EW]: ")
    message(FATAL_ERROR "lintian (${rc}):\n${out}\n${err}")
endif()
message(STATUS "lintian: no errors, no warnings on ${expected} ${expected_debug}")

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
string(REPLACE "." "\\." dv_re "${deb_version}")
set(exact_lib "(^|, )${lib} \\(= ${dv_re}\\)(,|$)")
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
expect_match("${last_output}" "^libovruntime ${MAJOR} ${lib} \\(= ${dv_re}\\)" "${lib_deb} shlibs")
# ldconfig runs through dpkg's trigger, not from maintainer scripts of the library's own.
run(dpkg-deb -I ${debs}/${lib_deb} triggers)
expect_match("${last_output}" "^activate-noawait ldconfig\n" "${lib_deb} triggers")
run(dpkg-deb -I ${debs}/${lib_deb})
if(last_output MATCHES "postinst|postrm|preinst|prerm")
    message(FATAL_ERROR "${lib_deb} has maintainer scripts:\n${last_output}")
endif()

# The development package: headers, the .so link, the CMake package, the pkg-config file. It
# needs no Boost: only suggests it, for the helpers taking Asio's address types.
field(${dev_deb} Depends d)
expect_match("${d}" "${exact_lib}" "${dev_deb} Depends")
if(d MATCHES "boost")
    message(FATAL_ERROR "${dev_deb} depends on Boost: ${d}")
endif()
field(${dev_deb} Suggests d)
expect_match("${d}" "^libboost-dev( |$)" "${dev_deb} Suggests")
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
        if(deb STREQUAL lib_deb AND NOT f MATCHES "libovruntime\\.so\\.|^share/(doc|lintian/overrides)/${lib}(/|$)")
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

# Each package documents itself: its machine-readable copyright and its Debian changelog.
foreach(deb IN LISTS expected)
    string(REGEX REPLACE "_.*" "" name ${deb})
    set(doc ${WORK_DIR}/one/${deb}/usr/share/doc/${name})
    file(STRINGS ${doc}/copyright format LIMIT_COUNT 1)
    expect_match("${format}" "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$"
        "${name} copyright")
    run(gzip -dc ${doc}/changelog.Debian.gz)
    expect_match("${last_output}" "^ovruntime \\(${dv_re}\\) " "${name} changelog.Debian.gz")
endforeach()

# The binaries in the packages are stripped; their debug information is in the debug package,
# under the build id the binary carries.
foreach(pair ${lib_deb}:usr/lib/*/libovruntime.so.${VERSION}:${lib}-dbgsym
        ${tools_deb}:usr/bin/ovrt:ovruntime-tools-dbgsym)
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 deb)
    list(GET pair 1 pattern)
    list(GET pair 2 dbg)
    file(GLOB bin ${WORK_DIR}/one/${deb}/${pattern} ${WORK_DIR}/one/${deb}/usr/lib/libovruntime.so.${VERSION})
    list(GET bin 0 bin)
    run(readelf -S -n ${bin})
    if(last_output MATCHES "\\.debug_info")
        message(FATAL_ERROR "${bin} in ${deb} is not stripped")
    endif()
    if(NOT last_output MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
        message(FATAL_ERROR "${bin} has no build id")
    endif()
    set(debug_file usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
    set(dbg_root ${WORK_DIR}/one/${dbg})
    run(dpkg-deb -x ${debs}/${dbg}_${deb_version}_${arch}.ddeb ${dbg_root})
    if(NOT EXISTS ${dbg_root}/${debug_file})
        message(FATAL_ERROR "${dbg} has no ${debug_file}")
    endif()
    run(readelf -S ${dbg_root}/${debug_file})
    expect_match("${last_output}" "\\.debug_info" "${dbg} ${debug_file}")
endforeach()

# The library exports exactly the symbols debian/ lists for it (scripts/abi-baseline renews
# the list after a deliberate change). An unoptimised tree (Debug) also exports the type data
# and vtables of interfaces that an optimised build leaves to the programs using them: there,
# only a listed symbol gone fails.
file(STRINGS ${BINARY_DIR}/CMakeCache.txt build_type REGEX "^CMAKE_BUILD_TYPE:")
set(symbols_check -c4)
if(build_type MATCHES "=Debug$")
    set(symbols_check -c1)
endif()
file(GLOB so_file ${WORK_DIR}/one/${lib_deb}/usr/lib/libovruntime.so.${MAJOR}
    ${WORK_DIR}/one/${lib_deb}/usr/lib/*/libovruntime.so.${MAJOR})
file(MAKE_DIRECTORY ${WORK_DIR}/gensymbols/debian)
execute_process(COMMAND dpkg-gensymbols -p${lib} -v${VERSION} -P${WORK_DIR}/one/${lib_deb}
        -e${so_file} -I${SOURCE_DIR}/debian/${lib}.symbols -O${WORK_DIR}/gensymbols/symbols ${symbols_check}
    WORKING_DIRECTORY ${WORK_DIR}/gensymbols RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the library's exports differ from debian/${lib}.symbols; if meant, "
        "run scripts/abi-baseline and commit the result:\n${out}\n${err}")
endif()

# The tool package's maintainer scripts as dpkg runs them, as built and as built to start the
# service (the postinst from the same template).
run(dpkg-deb -e ${debs}/${tools_deb} ${WORK_DIR}/tools-control)
set(started ${WORK_DIR}/tools-control-start)
file(COPY ${WORK_DIR}/tools-control/prerm ${WORK_DIR}/tools-control/postrm DESTINATION ${started})
set(OV_START_SERVICE yes)
configure_file(${SOURCE_DIR}/debian/ovruntime-tools.postinst.in ${started}/postinst @ONLY)
foreach(pair tools-control:no tools-control-start:yes)
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 dir)
    list(GET pair 1 start)
    execute_process(COMMAND ${SOURCE_DIR}/tests/packaging/maintscripts_check.sh
        ${WORK_DIR}/${dir} ${start} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(rc EQUAL 77)
        message(STATUS "maintainer scripts not run: ${out}")
    elseif(NOT rc EQUAL 0)
        message(FATAL_ERROR "maintainer scripts (${rc}):\n${out}\n${err}")
    else()
        message(STATUS "${out}")
    endif()
endforeach()

# Installed into a scratch dpkg root and removed again: dpkg runs the scripts (outside a chroot,
# DPKG_ROOT set, so they leave the running system alone) and processes the ldconfig trigger.
set(dpkg_root ${WORK_DIR}/dpkg-root)
file(MAKE_DIRECTORY ${dpkg_root}/var/lib/dpkg/info ${dpkg_root}/var/lib/dpkg/updates
    ${dpkg_root}/var/lib/dpkg/triggers)
file(TOUCH ${dpkg_root}/var/lib/dpkg/status ${dpkg_root}/var/lib/dpkg/available)
set(dpkg dpkg --root=${dpkg_root} --force-script-chrootless --force-depends --force-not-root)
run(${dpkg} -i ${debs}/${lib_deb} ${debs}/${tools_deb} ${debs}/${dev_deb})
run(dpkg-query --admindir=${dpkg_root}/var/lib/dpkg -W -f=\${Package}:\${Status}\n)
foreach(name ${lib} ovruntime-tools libovruntime-dev)
    expect_match("${last_output}" "(^|\n)${name}:install ok installed\n" "dpkg root after install")
endforeach()
if(NOT EXISTS ${dpkg_root}/usr/bin/ovrt)
    message(FATAL_ERROR "dpkg -i into the scratch root installed no usr/bin/ovrt")
endif()
run(${dpkg} -r ovruntime-tools libovruntime-dev)
run(${dpkg} -P ovruntime-tools libovruntime-dev ${lib})
file(GLOB_RECURSE left LIST_DIRECTORIES false ${dpkg_root}/usr/*)
if(left)
    message(FATAL_ERROR "files left after purging: ${left}")
endif()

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

# The development package's CMake files ask for nothing but the library.
file(GLOB_RECURSE cmake_files ${root}/usr/lib/*.cmake)
foreach(f IN LISTS cmake_files)
    file(READ ${f} text)
    if(text MATCHES "Boost|find_dependency *\\(|\n *find_package *\\(")
        message(FATAL_ERROR "${f} asks for another package")
    endif()
endforeach()

# pkg-config: the .pc of a /usr package names /usr, so pkg-config drops the system folders and
# gives only the library; read from the unpacked root (a sysroot), it names the root's folders.
file(GLOB pcdir ${root}/usr/lib/pkgconfig ${root}/usr/lib/*/pkgconfig)
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${pcdir}
    pkg-config --cflags --libs ovruntime
    OUTPUT_VARIABLE flags RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0 OR NOT flags STREQUAL "-lovruntime")
    message(FATAL_ERROR "pkg-config on the installed tree: '${flags}' (${rc}), expected '-lovruntime'")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${pcdir}
    PKG_CONFIG_SYSROOT_DIR=${root} pkg-config --cflags --libs ovruntime
    OUTPUT_VARIABLE flags RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know the unpacked ovruntime")
endif()
expect_match("${flags}" "-I${root}/usr/" "pkg-config flags in the sysroot")
separate_arguments(flags UNIX_COMMAND "${flags}")
run(c++ -std=c++17 ${san_flags} ${SOURCE_DIR}/tests/consumer/project/main.cpp ${flags}
    -o ${WORK_DIR}/pc-consumer)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${WORK_DIR}/pc-consumer)
