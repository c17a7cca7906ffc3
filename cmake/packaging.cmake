# Debian packages through CPack, one per install component (cmake/install.cmake):
#   libovruntime1     the shared library (its .so.1)
#   libovruntime-dev  headers, the .so link, the CMake package and the pkg-config file
#   ovruntime-tools   ovrt, its manual page and bash completion, the systemd unit
# `scripts/package` builds them; `cpack --config BUILD/CPackConfig.cmake` does the same for any
# configured tree.
if(WIN32)
    return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ovruntime)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ovruntime")
set(CPACK_PACKAGE_CONTACT "ovruntime maintainers <ovruntime@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Install with DESTDIR and the real prefix, so that what is filled in at install time (the
# unit's ExecStart) names /usr and not the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)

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
set(ov_exact "(= ${PROJECT_VERSION})")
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
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "${ov_lib_package} ${ov_exact}, libboost-dev (>= 1.74)")
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEV_DESCRIPTION "common runtime of the VPN client's processes - development files
Headers, the link to the shared library, the CMake package
(find_package(ovruntime)) and the pkg-config file.")

set(CPACK_DEBIAN_BIN_PACKAGE_NAME ovruntime-tools)
set(CPACK_DEBIAN_BIN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_BIN_DESCRIPTION "common runtime of the VPN client's processes - tool and service
The ovrt command-line tool, which puts each capability of the library in an
operator's hands, and the systemd unit of the runtime service (ovrt service).")

include(CPack)
