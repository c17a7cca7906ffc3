# The Debian packages are built from the source package in debian/ (dpkg-buildpackage, which
# scripts/package runs in a clean clone); CPack makes only the Windows zip.
# On Windows: ovruntime-VERSION-win32.zip, the installed tree (cmake/install.cmake) in a folder
# of the same name, binaries stripped with their debug information in NAME.debug beside them.
if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_NAME ovruntime)
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
    set(CPACK_PACKAGE_FILE_NAME ovruntime-${PROJECT_VERSION}-win32)
    # The install step strips and splits the binaries itself.
    set(CPACK_STRIP_FILES OFF)
    include(CPack)
endif()

