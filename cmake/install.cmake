# Three install components, one Debian package each (cmake/packaging.cmake): `runtime` the
# shared library, `development` what a consumer builds against, `tools` the tool and the unit.
# `cmake --install` without --component installs them all. On Windows the same tree goes into
# a zip (cmake/install_win32.cmake): bin/ the DLL and the tool, lib/ the import libraries, the
# CMake package and the pkg-config file, include/ the headers, with a fourth component,
# `symbols`, for the debug files (a second zip).
install(TARGETS ovruntime EXPORT ovruntimeTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
        NAMELINK_COMPONENT development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(WIN32)
    # The import library of the Microsoft linker, when the build makes one.
    install(FILES ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/ovruntime.lib OPTIONAL
        DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
endif()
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

# The package files of the build tree (CMakeLists.txt), installed.
install(FILES ${PROJECT_BINARY_DIR}/ovruntimeConfig.cmake
    ${PROJECT_BINARY_DIR}/ovruntimeConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ovruntime COMPONENT development)

# The pkg-config file is written when installing, for the prefix installed to: for /usr it names
# /usr itself, so that pkg-config leaves out the system folders (-I/usr/include and the
# multiarch -L); for any other prefix it finds the prefix from where it lies, so that an
# installed tree (the Windows zip among them) can move.
file(RELATIVE_PATH ov_pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
        set(OV_PC_PREFIX /usr)
    else()
        set(OV_PC_PREFIX \"\\\${pcfiledir}/${ov_pc_to_prefix}\")
    endif()
    set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    string(MD5 ov_stage \"\${CMAKE_INSTALL_PREFIX}\")
    set(ov_stage \"${PROJECT_BINARY_DIR}/pc-staging/\${ov_stage}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/cmake/ovruntime.pc.in\" \"\${ov_stage}/ovruntime.pc\"
        @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
        TYPE FILE FILES \"\${ov_stage}/ovruntime.pc\")
    " COMPONENT development)

if(WIN32)
    include(${PROJECT_SOURCE_DIR}/cmake/install_win32.cmake)
    return()
endif()

# The manual page, compressed as Debian's manuals are.
find_program(OV_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/ovrt.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${OV_GZIP} -9nc ${PROJECT_SOURCE_DIR}/doc/ovrt.1 > ${PROJECT_BINARY_DIR}/man/ovrt.1.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/doc/ovrt.1 VERBATIM)
add_custom_target(ov_man_page ALL DEPENDS ${PROJECT_BINARY_DIR}/man/ovrt.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/man/ovrt.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
install(FILES ${PROJECT_SOURCE_DIR}/contrib/bash-completion/ovrt
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT tools)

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
            FILES \"\${ov_stage}/ovruntime.service\"
                  \"${PROJECT_SOURCE_DIR}/contrib/ovruntime.socket\")
        " COMPONENT tools)
endif()
