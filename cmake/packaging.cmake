# Debian packages through CPack, one per install component (cmake/install.cmake):
#   libovruntime1     the shared library (its .so.1)
#   libovruntime-dev  headers, the .so link, the CMake package and the pkg-config file
#   ovruntime-tools   ovrt, its manual page and bash completion, the systemd unit
# and the debug packages libovruntime1-dbgsym and ovruntime-tools-dbgsym (.ddeb), which hold
# the debug information split off the stripped binaries under /usr/lib/debug/.build-id/.
# `scripts/package` builds them; `cpack --config BUILD/CPackConfig.cmake` does the same for any
# configured tree. The Debian files (copyright, changelog, maintainer scripts, the library's
# symbols) live in debian/.
# On Windows two zips of the installed tree (cmake/install.cmake), each unpacking to the folder
# ovruntime-VERSION-win32: ovruntime-VERSION-win32.zip with the stripped binaries, the import
# libraries, headers and packages, the licence and README.txt, and
# ovruntime-VERSION-win32-symbols.zip with the debug files (bin/NAME.pdb, bin/NAME.debug), which
# unpacked over the first lie beside their binaries.
if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_NAME ovruntime)
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
    set(CPACK_PACKAGE_FILE_NAME ovruntime-${PROJECT_VERSION}-win32)
    # The install step strips and splits the binaries itself.
    set(CPACK_STRIP_FILES OFF)
    set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
    set(CPACK_COMPONENTS_ALL runtime development tools symbols)
    set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
    set(CPACK_ARCHIVE_PACKAGE_FILE_NAME ovruntime-${PROJECT_VERSION}-win32)
    set(CPACK_ARCHIVE_SYMBOLS_FILE_NAME ovruntime-${PROJECT_VERSION}-win32-symbols)
    include(CPackComponent)
    cpack_add_component_group(package)
    cpack_add_component_group(symbols)
    foreach(component runtime development tools)
        cpack_add_component(${component} GROUP package)
    endforeach()
    cpack_add_component(symbols GROUP symbols)
    include(CPack)
    return()
endif()

set(OVRT_PACKAGE_MAINTAINER "ovruntime maintainers <packages@ovruntime.example.org>" CACHE STRING
    "Maintainer field of the Debian packages: Name <address>")
set(OVRT_PACKAGE_RELEASE 1 CACHE STRING
    "Debian revision of the packages (the version is PROJECT_VERSION-RELEASE)")
option(OVRT_PACKAGE_START_SERVICE
    "ovruntime-tools starts the service when installed and restarts it when upgraded" OFF)
if(NOT OVRT_PACKAGE_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
    message(FATAL_ERROR "OVRT_PACKAGE_MAINTAINER '${OVRT_PACKAGE_MAINTAINER}' is not of the form "
        "'Name <user@host.domain>'")
endif()
set(ov_deb_version ${PROJECT_VERSION}-${OVRT_PACKAGE_RELEASE})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ovruntime)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ovruntime")
set(CPACK_PACKAGE_CONTACT "${OVRT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${OVRT_PACKAGE_RELEASE})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Install with DESTDIR and the real prefix, so that what is filled in at install time (the
# unit's ExecStart) names /usr and not the staging folder.
set(CPACK_SET_DESTDIR ON)
# The binaries are installed as built; CPack splits their debug information into the debug
# packages (objcopy --only-keep-debug) and strips them (--strip-unneeded, as Debian's helpers do).
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tools Unspecified)
# Whatever a rule installs without naming a component (the tool's manual page and completion)
# belongs with the tool.
include(CPackComponent)
cpack_add_component_group(lib)
cpack_add_component_group(dev)
cpack_add_component_group(bin)
cpack_add_component(runtime GROUP lib)
cpack_add_component(development GROUP dev)
cpack_add_component(tools GROUP bin)
cpack_add_component(Unspecified GROUP bin)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies come from the ELF files through dpkg-shlibdeps; the library package publishes
# its shlibs, so ovrt's dependency on it is resolved in the tree as libovruntime1 (= version).
set(ov_exact "(= ${ov_deb_version})")
set(ov_lib_package libovruntime${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
# dpkg-shlibdeps finds a library that no installed package holds through its -l folders, and
# takes its dependency from the shlibs file of the package tree (a folder with DEBIAN/) that
# the library lies in. The library package is built last, so this small tree stands in for it:
# the built library under lib/ and the shlibs line the library package publishes.
set(ov_shlibs_tree ${PROJECT_BINARY_DIR}/shlibs-tree)
file(MAKE_DIRECTORY ${ov_shlibs_tree}/DEBIAN ${ov_shlibs_tree}/lib)
file(WRITE ${ov_shlibs_tree}/DEBIAN/shlibs
    "libovruntime ${PROJECT_VERSION_MAJOR} ${ov_lib_package} ${ov_exact}\n")
file(CREATE_LINK ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/libovruntime.so.${PROJECT_VERSION_MAJOR}
    ${ov_shlibs_tree}/lib/libovruntime.so.${PROJECT_VERSION_MAJOR} SYMBOLIC)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${ov_shlibs_tree}/lib)

set(CPACK_DEBIAN_LIB_PACKAGE_NAME ${ov_lib_package})
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
# Each description: the synopsis, then the long text (one paragraph).
set(CPACK_DEBIAN_LIB_DESCRIPTION "common runtime of the VPN client's processes - library
The library every process of the VPN client links: loopback IPC, the runtime
service client, LZS compression, file digests and device identity, network
monitoring and the shared VPN state.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libovruntime-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${ov_lib_package} ${ov_exact}")
# No public header includes Boost; a consumer calling the helpers that take Asio's address types
# (ovruntime/utils.h) brings Boost itself.
set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS "libboost-dev (>= 1.74)")
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEV_DESCRIPTION "common runtime of the VPN client's processes - development files
Headers, the link to the shared library, the CMake package
(find_package(ovruntime)) and the pkg-config file.")

set(CPACK_DEBIAN_BIN_PACKAGE_NAME ovruntime-tools)
set(CPACK_DEBIAN_BIN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_BIN_DESCRIPTION "common runtime of the VPN client's processes - tool and service
The ovrt command-line tool, which puts each capability of the library in an
operator's hands, and the systemd unit of the runtime service (ovrt service).")

# --- The Debian files of each package ---
# Every package has its copyright (machine-readable) and its Debian changelog under
# /usr/share/doc/PACKAGE/. They are installed only for the packages: a plain `cmake --install`
# leaves them out (EXCLUDE_FROM_ALL), CPack asks for each component by name.
find_program(OV_GZIP gzip REQUIRED)
set(ov_deb_dir ${PROJECT_BINARY_DIR}/debian)
configure_file(${PROJECT_SOURCE_DIR}/debian/copyright ${ov_deb_dir}/copyright @ONLY)
set(OVRT_DEB_VERSION ${ov_deb_version})
configure_file(${PROJECT_SOURCE_DIR}/debian/changelog.in ${ov_deb_dir}/changelog.Debian @ONLY)
# gzip -n: no name or time stamp in the header, so the same tree makes the same file.
execute_process(COMMAND ${OV_GZIP} -9nc ${ov_deb_dir}/changelog.Debian
    OUTPUT_FILE ${ov_deb_dir}/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)
foreach(pair runtime:${ov_lib_package} development:libovruntime-dev tools:ovruntime-tools)
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 component)
    list(GET pair 1 package)
    install(FILES ${ov_deb_dir}/copyright ${ov_deb_dir}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
        COMPONENT ${component} EXCLUDE_FROM_ALL)
    set(PACKAGE ${package})
    configure_file(${PROJECT_SOURCE_DIR}/debian/lintian-overrides.in
        ${ov_deb_dir}/overrides/${package} @ONLY)
    install(FILES ${ov_deb_dir}/overrides/${package}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# The library package: dpkg's ldconfig trigger (libc-bin runs ldconfig once, after all the
# packages of a run are unpacked) and the symbols file dpkg-shlibdeps reads for packages built
# against the library. CPack also writes postinst and postrm scripts calling ldconfig for a
# library in /usr/lib; cmake/deb-post-build.cmake takes them out of the finished package, the
# trigger does their work.
file(MAKE_DIRECTORY ${ov_deb_dir}/${ov_lib_package})
file(WRITE ${ov_deb_dir}/${ov_lib_package}/triggers "activate-noawait ldconfig\n")
configure_file(${PROJECT_SOURCE_DIR}/debian/${ov_lib_package}.symbols
    ${ov_deb_dir}/${ov_lib_package}/symbols COPYONLY)
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA
    ${ov_deb_dir}/${ov_lib_package}/triggers ${ov_deb_dir}/${ov_lib_package}/symbols)

# The tool package: the maintainer scripts Debian's helpers write for a unit the package does
# not enable (debian/ovruntime-tools.*).
if(OVRT_PACKAGE_START_SERVICE)
    set(OV_START_SERVICE yes)
else()
    set(OV_START_SERVICE no)
endif()
configure_file(${PROJECT_SOURCE_DIR}/debian/ovruntime-tools.postinst.in
    ${ov_deb_dir}/ovruntime-tools/postinst @ONLY)
foreach(script prerm postrm)
    configure_file(${PROJECT_SOURCE_DIR}/debian/ovruntime-tools.${script}
        ${ov_deb_dir}/ovruntime-tools/${script} COPYONLY)
endforeach()
set(CPACK_DEBIAN_BIN_PACKAGE_CONTROL_EXTRA ${ov_deb_dir}/ovruntime-tools/postinst
    ${ov_deb_dir}/ovruntime-tools/prerm ${ov_deb_dir}/ovruntime-tools/postrm)
# deb-systemd-invoke, which starts and stops the unit as the administrator's policy allows.
set(CPACK_DEBIAN_BIN_PACKAGE_DEPENDS "init-system-helpers (>= 1.54~)")
# Scripts 0755, the other control files 0644, as dpkg-deb expects.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(OV_DEB_LIB_PACKAGE ${ov_lib_package})
configure_file(${PROJECT_SOURCE_DIR}/cmake/deb-post-build.cmake.in
    ${PROJECT_BINARY_DIR}/deb-post-build.cmake @ONLY)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/deb-post-build.cmake)

include(CPack)
