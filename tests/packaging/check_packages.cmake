# Checks the Debian packages that dpkg-buildpackage made from a clean clone (scripts/package):
# lintian with pedantic tags (nothing reported but what the packages override), the control
# fields (Installed-Size, Multi-Arch, Homepage, dependencies), each package's files, the
# library's symbols against debian/ (dpkg-gensymbols), stripped binaries with their debug
# information (0644) in the debug packages, no build path in any file, the hardening of the
# library and the tool, the maintainer scripts; installs and removes them in a scratch dpkg
# root; unpacks them, runs the unpacked ovrt and builds a consumer against the unpacked
# development package.
# -DSOURCE_DIR -DDEBS (the folder with the .changes) -DWORK_DIR -DGENERATOR
# [-DBUILD_PATH=the clone the packages were built in]
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../consumer/run.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
set(debs ${DEBS})

# The version is debian/changelog's: upstream version and Debian revision.
run(dpkg-parsechangelog -l ${SOURCE_DIR}/debian/changelog -S Version)
string(STRIP "${last_output}" deb_version)
string(REGEX REPLACE "-[^-]*$" "" VERSION "${deb_version}")
string(REGEX REPLACE "\\..*" "" MAJOR "${VERSION}")
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch
    OUTPUT_STRIP_TRAILING_WHITESPACE)
set(lib libovruntime${MAJOR})
set(expected libovruntime-dev_${deb_version}_${arch}.deb ${lib}_${deb_version}_${arch}.deb
    ovruntime-tools_${deb_version}_${arch}.deb libovruntime-doc_${deb_version}_all.deb)
# The Python binding's package, when the tree has the installable binding.
if(EXISTS ${SOURCE_DIR}/bindings/python/pyproject.toml)
    list(APPEND expected python3-ovruntime_${deb_version}_all.deb)
endif()
set(expected_debug ${lib}-dbgsym_${deb_version}_${arch}.deb
    ovruntime-tools-dbgsym_${deb_version}_${arch}.deb)
file(GLOB made RELATIVE ${debs} ${debs}/*.deb)
list(SORT made)
set(all ${expected} ${expected_debug})
list(SORT all)
if(NOT made STREQUAL all)
    message(FATAL_ERROR "packages: expected ${all}, made ${made}")
endif()

# lintian over the whole upload, pedantic and informational tags included: nothing may be
# reported (a package's lintian-overrides says why it carries one).
file(GLOB changes ${debs}/*.changes)
# Judged by what it prints, not by --fail-on: lintian 2.116 also fails on tags its screens
# mask (the egg-info of a Python package), which it does not report.
execute_process(COMMAND lintian --no-cfg --pedantic --display-info --fail-on none
    ${changes} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "running with root privileges is not recommended!\n" "" err "${err}")
if(NOT rc EQUAL 0 OR out MATCHES "(^|\n)[EWIPX]: ")
    message(FATAL_ERROR "lintian (${rc}):\n${out}\n${err}")
endif()
message(STATUS "lintian (pedantic): nothing reported on ${all}")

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

# Fields: the library and its development files install beside another architecture's
# (Multi-Arch: same), the tool serves any; Installed-Size is what the files take (dpkg counts
# each file, the control files among them, in whole KiB, and each folder, link and the root as
# one); every package names the project's home.
foreach(deb IN LISTS all)
    field(${deb} Multi-Arch ma)
    field(${deb} Installed-Size size)
    if(deb MATCHES "^(${lib}|libovruntime-dev|${lib}-dbgsym)_")
        expect_match("${ma}" "^same$" "${deb} Multi-Arch")
    elseif(deb MATCHES "^(ovruntime-tools|libovruntime-doc|python3-ovruntime)_")
        expect_match("${ma}" "^foreign$" "${deb} Multi-Arch")
    endif()
    if(NOT deb MATCHES "-dbgsym_")
        field(${deb} Homepage home)
        expect_match("${home}" "^https://" "${deb} Homepage")
    endif()
    set(root ${WORK_DIR}/one/${deb})
    file(MAKE_DIRECTORY ${root})
    run(dpkg-deb -x ${debs}/${deb} ${root})
    file(MAKE_DIRECTORY ${WORK_DIR}/control)
    run(dpkg-deb -e ${debs}/${deb} ${WORK_DIR}/control/${deb})
    file(GLOB_RECURSE files LIST_DIRECTORIES true ${root}/* ${WORK_DIR}/control/${deb}/*)
    set(bytes 0)
    set(entries 0)
    foreach(f IN LISTS files)
        math(EXPR entries "${entries} + 1")
        if(NOT IS_DIRECTORY ${f} AND NOT IS_SYMLINK ${f})
            file(SIZE ${f} n)
            math(EXPR bytes "${bytes} + ${n}")
        endif()
    endforeach()
    math(EXPR low "(${bytes} + 1023) / 1024")
    math(EXPR high "${low} + ${entries} + 1")
    if(size LESS low OR size GREATER high)
        message(FATAL_ERROR "${deb}: Installed-Size ${size} KiB for ${bytes} bytes in ${entries} entries")
    endif()
endforeach()

# The library package: the .so.1 and nothing a second version could not install beside it; its
# dependencies come from the ELF file, its shlibs and symbols from debian/.
field(${lib_deb} Depends d)
expect_all("${d}" "${lib_deb} Depends" "(^|, )libc6 \\(>= [0-9.]+\\)" "(^|, )libssl3 ")
contents(${lib_deb} c)
expect_match("${c}" "/libovruntime\\.so\\.${MAJOR} -> libovruntime\\.so\\.${v_re}\n" "${lib_deb}")
expect_no_match("${c}" "include/|libovruntime\\.so ->|bin/"
    "${lib_deb} holds development or tool files")
run(dpkg-deb -I ${debs}/${lib_deb} shlibs)
expect_match("${last_output}" "^libovruntime ${MAJOR} ${lib} \\(>= ${v_re}\\)" "${lib_deb} shlibs")
run(dpkg-deb -I ${debs}/${lib_deb} symbols)
expect_match("${last_output}" "\n\\* Build-Depends-Package: libovruntime-dev\n" "${lib_deb} symbols")
# ldconfig runs through dpkg's trigger, not from maintainer scripts of the library's own.
run(dpkg-deb -I ${debs}/${lib_deb} triggers)
expect_match("${last_output}" "\nactivate-noawait ldconfig\n" "${lib_deb} triggers")
run(dpkg-deb -I ${debs}/${lib_deb})
expect_no_match("${last_output}" "postinst|postrm|preinst|prerm"
    "${lib_deb} has maintainer scripts")

# The development package: headers, the .so link, the CMake package, the pkg-config file. It
# needs no Boost: only suggests it, for the helpers taking Asio's address types.
field(${dev_deb} Depends d)
expect_match("${d}" "${exact_lib}" "${dev_deb} Depends")
expect_no_match("${d}" "boost" "${dev_deb} depends on Boost")
field(${dev_deb} Suggests d)
expect_match("${d}" "^libboost-dev( |$)" "${dev_deb} Suggests")
contents(${dev_deb} c)
expect_all("${c}" "${dev_deb} contents" "include/ovruntime/ipc\\.h"
    "include/ovruntime/version_info\\.h" "/libovruntime\\.so -> libovruntime\\.so\\.${MAJOR}"
    "cmake/ovruntime/ovruntimeConfig\\.cmake" "pkgconfig/ovruntime\\.pc")
expect_no_match("${c}" "\\.so\\.${MAJOR}[ .]|bin/" "${dev_deb} holds runtime or tool files")

# The tool package: ovrt needs the library package at exactly this version.
field(${tools_deb} Depends d)
expect_all("${d}" "${tools_deb} Depends" "${exact_lib}" "(^|, )libc6 \\(>= [0-9.]+\\)")
contents(${tools_deb} c)
expect_all("${c}" "${tools_deb} contents" "\\./usr/bin/ovrt\n"
    "\\./lib/systemd/system/ovruntime\\.service\n" "\\./lib/systemd/system/ovruntime\\.socket\n")

# The API reference: Doxygen's pages from the public headers, registered with doc-base.
set(doc_deb libovruntime-doc_${deb_version}_all.deb)
set(html ${WORK_DIR}/one/${doc_deb}/usr/share/doc/libovruntime-doc/html)
foreach(page index.html classCLZS.html ovruntime_8h.html)
    if(NOT EXISTS ${html}/${page})
        message(FATAL_ERROR "${doc_deb} has no html/${page}")
    endif()
endforeach()
file(READ ${html}/ovruntime_8h.html page)
expect_match("${page}" "ov_lzs_compress" "${doc_deb} html/ovruntime_8h.html")
run(dpkg-deb -c ${debs}/${doc_deb})
expect_match("${last_output}" "\\./usr/share/doc-base/libovruntime-doc\\." "${doc_deb} doc-base entry")

# No file is in two packages (dh_missing fails the build on an installed file in none); the
# library package holds the library only; what is installed for the tool's users (manual page,
# shell completion) is in the tool's.
set(packaged)
foreach(deb IN LISTS expected)
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${WORK_DIR}/one/${deb}
        ${WORK_DIR}/one/${deb}/*)
    foreach(f IN LISTS files)
        if(f IN_LIST packaged)
            message(FATAL_ERROR "${f} is in two packages")
        endif()
        if(deb STREQUAL lib_deb AND NOT f MATCHES "libovruntime\\.so\\.|^usr/share/(doc|lintian/overrides)/${lib}(/|$)")
            message(FATAL_ERROR "${lib_deb} holds ${f}")
        endif()
        if(f MATCHES "^usr/share/(man|bash-completion)/" AND NOT deb STREQUAL tools_deb)
            message(FATAL_ERROR "${f} is in ${deb}, not in ${tools_deb}")
        endif()
    endforeach()
    list(APPEND packaged ${files})
endforeach()

# Each package documents itself: its machine-readable copyright (the text of LICENSE), its
# Debian changelog and the project's own.
# LICENSE, as a License paragraph of the copyright format: each line indented, blank lines ".".
file(READ ${SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "\n$" "" licence "${licence}")
string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REGEX REPLACE "\n" "\n " licence "${licence}")
set(licence "\nLicense: ovruntime\n ${licence}\n")
foreach(deb IN LISTS expected)
    string(REGEX REPLACE "_.*" "" name ${deb})
    set(doc ${WORK_DIR}/one/${deb}/usr/share/doc/${name})
    file(READ ${doc}/copyright copyright)
    expect_match("${copyright}" "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
        "${name} copyright")
    string(FIND "${copyright}" "${licence}" at REVERSE)
    string(LENGTH "${copyright}" length)
    string(LENGTH "${licence}" n)
    math(EXPR end "${at} + ${n}")
    if(at LESS 0 OR NOT end EQUAL length)
        message(FATAL_ERROR "${name}'s copyright does not hold the text of LICENSE")
    endif()
    run(gzip -dc ${doc}/changelog.Debian.gz)
    expect_match("${last_output}" "^ovruntime \\(${dv_re}\\) " "${name} changelog.Debian.gz")
    run(gzip -dc ${doc}/changelog.gz)
    expect_match("${last_output}" "\n## ${v_re} " "${name} changelog.gz")
endforeach()

# The binaries in the packages are stripped and hardened; their debug information is in the
# debug package (mode 0644), under the build id the binary carries. No file of any package
# names the folder the packages were built in.
set(hardening_check ${CMAKE_CURRENT_LIST_DIR}/hardening_check.sh)
foreach(pair ${lib_deb}:usr/lib/*/libovruntime.so.${VERSION}:${lib}-dbgsym
        ${tools_deb}:usr/bin/ovrt:ovruntime-tools-dbgsym)
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 deb)
    list(GET pair 1 pattern)
    list(GET pair 2 dbg)
    file(GLOB bin ${WORK_DIR}/one/${deb}/${pattern})
    list(GET bin 0 bin)
    run(readelf -S -n ${bin})
    expect_no_match("${last_output}" "\\.debug_info" "${bin} in ${deb} is not stripped")
    if(NOT last_output MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
        message(FATAL_ERROR "${bin} has no build id")
    endif()
    set(debug_file usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
    set(dbg_deb ${dbg}_${deb_version}_${arch}.deb)
    set(dbg_root ${WORK_DIR}/one/${dbg_deb})
    if(NOT EXISTS ${dbg_root}/${debug_file})
        message(FATAL_ERROR "${dbg} has no ${debug_file}")
    endif()
    run(readelf -S ${dbg_root}/${debug_file})
    expect_match("${last_output}" "\\.debug_info" "${dbg} ${debug_file}")
    contents(${dbg_deb} c)
    expect_match("${c}" "(^|\n)-rw-r--r-- [^\n]* \\./${debug_file}\n" "${dbg} ${debug_file} mode")
    run(${hardening_check} ${bin})
    string(STRIP "${last_output}" last_output)
    message(STATUS "${last_output}")
endforeach()
if(BUILD_PATH)
    file(GLOB_RECURSE files LIST_DIRECTORIES false ${WORK_DIR}/one/*)
    foreach(f IN LISTS files)
        if(IS_SYMLINK ${f})
            continue()
        endif()
        file(STRINGS ${f} hit REGEX "${BUILD_PATH}" LIMIT_COUNT 1)
        if(hit)
            message(FATAL_ERROR "${f} names the build folder ${BUILD_PATH}: ${hit}")
        endif()
    endforeach()
    message(STATUS "no file of the packages names ${BUILD_PATH}")
endif()

# The library exports exactly the symbols debian/ lists for it (scripts/abi-baseline renews
# the list after a deliberate change).
file(GLOB so_file ${WORK_DIR}/one/${lib_deb}/usr/lib/*/libovruntime.so.${MAJOR})
file(MAKE_DIRECTORY ${WORK_DIR}/gensymbols/debian)
execute_process(COMMAND dpkg-gensymbols -p${lib} -v${VERSION} -P${WORK_DIR}/one/${lib_deb}
        -e${so_file} -I${SOURCE_DIR}/debian/${lib}.symbols -O${WORK_DIR}/gensymbols/symbols -c4
    WORKING_DIRECTORY ${WORK_DIR}/gensymbols RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the library's exports differ from debian/${lib}.symbols; if meant, "
        "run scripts/abi-baseline and commit the result:\n${out}\n${err}")
endif()

# The tool package's maintainer scripts as dpkg runs them.
run(dpkg-deb -e ${debs}/${tools_deb} ${WORK_DIR}/tools-control)
execute_process(COMMAND ${SOURCE_DIR}/tests/packaging/maintscripts_check.sh
    ${WORK_DIR}/tools-control RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 77)
    message(STATUS "maintainer scripts not run: ${out}")
elseif(NOT rc EQUAL 0)
    message(FATAL_ERROR "maintainer scripts (${rc}):\n${out}\n${err}")
else()
    message(STATUS "${out}")
endif()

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
file(STRINGS ${root}/lib/systemd/system/ovruntime.service exec REGEX "^ExecStart=")
if(NOT exec STREQUAL "ExecStart=/usr/bin/ovrt service")
    message(FATAL_ERROR "packaged unit: '${exec}'")
endif()
file(GLOB_RECURSE so ${root}/usr/lib/libovruntime.so.${MAJOR})
list(GET so 0 so)
get_filename_component(libdir ${so} DIRECTORY)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${root}/usr/bin/ovrt version)
expect_match("${last_output}" "${v_re}" "unpacked ovrt version")
message(STATUS "unpacked ovrt version: ${last_output}")

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer/project -B ${WORK_DIR}/consumer
    -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${root}/usr)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${WORK_DIR}/consumer/consumer)
message(STATUS "consumer of the unpacked development package: ${last_output}")
file(READ ${WORK_DIR}/consumer/CMakeCache.txt cache)
expect_match("${cache}" "ovruntime_DIR:PATH=${root}/usr/" "consumer found the package in the root")

# The Python binding, unpacked beside the library, loads it and calls it.
set(py_deb python3-ovruntime_${deb_version}_all.deb)
if(py_deb IN_LIST expected)
    field(${py_deb} Depends d)
    expect_match("${d}" "(^|, )${lib} \\(>= ${dv_re}\\)(,|$)" "${py_deb} Depends")
    expect_match("${d}" "(^|, )python3:any" "${py_deb} Depends")
    run(${CMAKE_COMMAND} -E env PYTHONPATH=${root}/usr/lib/python3/dist-packages
        OVRUNTIME_LIBRARY=${so} python3 -c
        "import ovruntime\nprint(ovruntime.version(), ovruntime.sha256_buffer(b'abc').hex())")
    expect_match("${last_output}" "^${v_re} ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
        "${py_deb}: the unpacked module over the unpacked library")
    message(STATUS "python3-ovruntime: ${last_output}")
endif()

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
run(c++ -std=c++17 ${SOURCE_DIR}/tests/consumer/project/main.cpp ${flags}
    -o ${WORK_DIR}/pc-consumer)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${WORK_DIR}/pc-consumer)
