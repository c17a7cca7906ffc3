# The Debian packages are built from the source package in debian/ (dpkg-buildpackage, which
# scripts/package runs in a clean clone); CPack makes only the Windows zip.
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
endif()

