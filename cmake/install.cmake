include(CMakePackageConfigHelpers)

install(TARGETS ovruntime EXPORT ovruntimeTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS ovrt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ovruntime
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_BINARY_DIR}/generated/ovruntime/version_info.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ovruntime)
install(EXPORT ovruntimeTargets NAMESPACE ovruntime::
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ovruntime)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ovruntimeConfig.cmake.in
    ${PROJECT_BINARY_DIR}/ovruntimeConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ovruntime)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ovruntimeConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ovruntimeConfig.cmake
    ${PROJECT_BINARY_DIR}/ovruntimeConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ovruntime)

# The pkg-config file finds its prefix from where it lies, so an installed tree can move.
file(RELATIVE_PATH OV_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/ovruntime.pc.in ${PROJECT_BINARY_DIR}/ovruntime.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ovruntime.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${PROJECT_SOURCE_DIR}/contrib/ovruntime.service
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/systemd/system OPTIONAL)
