include(CMakePackageConfigHelpers)

# Three install components, one Debian package each (cmake/packaging.cmake): `runtime` the
# shared library, `development` what a consumer builds against, `tools` the tool and the unit.
# `cmake --install` without --component installs them all.
install(TARGETS ovruntime EXPORT ovruntimeTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
        NAMELINK_COMPONENT development
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# In the system prefix the library lies where the loader looks anyway; a run path there is
# only noise (and one Debian's tools object to).
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set_property(TARGET ovrt PROPERTY INSTALL_RPATH "")
endif()
install(TARGETS ovrt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ovruntime
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/generated/ovruntime/version_info.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ovruntime COMPONENT development)
install(EXPORT ovruntimeTargets NAMESPACE ovruntime::
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ovruntime COMPONENT development)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ovruntimeConfig.cmake.in
    ${PROJECT_BINARY_DIR}/ovruntimeConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ovruntime)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ovruntimeConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ovruntimeConfig.cmake
    ${PROJECT_BINARY_DIR}/ovruntimeConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ovruntime COMPONENT development)

# The pkg-config file finds its prefix from where it lies, so an installed tree can move.
file(RELATIVE_PATH OV_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/ovruntime.pc.in ${PROJECT_BINARY_DIR}/ovruntime.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ovruntime.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT development)

# The systemd unit goes where systemd's own pkg-config file puts system units for this prefix
# (lib/systemd/system under it on every layout in use), else lib/systemd/system; the cache
# entry overrides both. A directory under the prefix stays relative, so the package build and
# `cmake --install --prefix` move it with the rest.
if(NOT WIN32)
    set(ov_unit_dir lib/systemd/system)
    find_package(PkgConfig QUIET)
    if(PKG_CONFIG_FOUND)
        execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE}
            --define-variable=prefix=${CMAKE_INSTALL_PREFIX}
            --define-variable=root_prefix=${CMAKE_INSTALL_PREFIX}
            --define-variable=rootprefix=${CMAKE_INSTALL_PREFIX}
            --variable=systemdsystemunitdir systemd
            OUTPUT_VARIABLE ov_pc_unit_dir OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE ov_pc_rc ERROR_QUIET)
        if(ov_pc_rc EQUAL 0 AND ov_pc_unit_dir)
            cmake_path(IS_PREFIX CMAKE_INSTALL_PREFIX "${ov_pc_unit_dir}" NORMALIZE ov_under)
            if(ov_under)
                file(RELATIVE_PATH ov_unit_dir ${CMAKE_INSTALL_PREFIX} ${ov_pc_unit_dir})
            else()
                set(ov_unit_dir ${ov_pc_unit_dir})
            endif()
        endif()
    endif()
    set(OVRT_SYSTEMD_UNIT_DIR ${ov_unit_dir} CACHE STRING
        "Where the systemd unit is installed (relative: under the installation prefix)")

    # ExecStart must be an absolute path, and the prefix is only known when installing
    # (`cmake --install --prefix`, the package's /usr): the unit is filled in then, staged in
    # a folder of its own per prefix so that installs to several prefixes may run at once.
    install(CODE "
        set(ov_unit_dir \"${OVRT_SYSTEMD_UNIT_DIR}\")
        if(NOT IS_ABSOLUTE \"\${ov_unit_dir}\")
            set(ov_unit_dir \"\${CMAKE_INSTALL_PREFIX}/\${ov_unit_dir}\")
        endif()
        set(OVRT_SERVICE_EXEC \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/ovrt\")
        string(MD5 ov_stage \"\${CMAKE_INSTALL_PREFIX}\")
        set(ov_stage \"${PROJECT_BINARY_DIR}/unit-staging/\${ov_stage}\")
        configure_file(\"${PROJECT_SOURCE_DIR}/contrib/ovruntime.service.in\"
            \"\${ov_stage}/ovruntime.service\" @ONLY)
        file(INSTALL DESTINATION \"\${ov_unit_dir}\" TYPE FILE
            FILES \"\${ov_stage}/ovruntime.service\")
        " COMPONENT tools)
endif()
