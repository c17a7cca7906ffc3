# The Windows side of the installed tree (cmake/install.cmake installs the rest). Components:
#   runtime, tools  bin/ovruntime.dll and bin/ovrt.exe, stripped; the licence and README.txt at
#                   the top of the tree
#   development     lib/, include/ (cmake/install.cmake), the API reference in share/doc/
#   symbols         the debug files, beside the binaries in bin/: NAME.pdb (CodeView, from clang;
#                   the binary names it in its debug directory) and NAME.debug (the DWARF
#                   information of the rest, the MinGW runtime's among it; the binary names it in
#                   .gnu_debuglink)
# A plain `cmake --install` installs all four, so the PDBs lie beside the binaries for a
# debugger; the zips put `symbols` into an archive of its own (cmake/packaging.cmake).

# ov_install_stripped(TARGET COMPONENT): TARGET's binary stripped in COMPONENT, its debug files
# in `symbols`. NAME.debug is split off the built binary once into the build tree, so that the
# link the stripped binary carries (its name and checksum) holds whichever component is
# installed first.
function(ov_install_stripped target component)
    set(name $<TARGET_FILE_NAME:${target}>)
    set(stage ${PROJECT_BINARY_DIR}/symbols-staging)
    set(split "
        set(ov_built \"$<TARGET_FILE:${target}>\")
        set(ov_debug \"${stage}/${name}.debug\")
        if(NOT EXISTS \"\${ov_debug}\" OR \"\${ov_built}\" IS_NEWER_THAN \"\${ov_debug}\")
            file(MAKE_DIRECTORY \"${stage}\")
            execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug \"\${ov_built}\"
                \"\${ov_debug}\" COMMAND_ERROR_IS_FATAL ANY)
        endif()")
    install(CODE "${split}
        set(ov_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${name}\")
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --strip-unneeded \"\${ov_bin}\"
            COMMAND_ERROR_IS_FATAL ANY)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" \"--add-gnu-debuglink=\${ov_debug}\"
            \"\${ov_bin}\" COMMAND_ERROR_IS_FATAL ANY)
        " COMPONENT ${component})
    install(CODE "${split}" COMPONENT symbols)
    install(FILES ${stage}/${name}.debug DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT symbols)
    if(OVRT_WIN32_COMPILER STREQUAL "clang")
        install(FILES $<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.pdb
            DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT symbols)
    endif()
endfunction()
ov_install_stripped(ovruntime runtime)
ov_install_stripped(ovrt tools)

# The licence: LICENSE at the top of the source tree, else the licence terms of debian/copyright
# (its License paragraph, as plain text). Both texts with CRLF line ends, as Windows readers
# expect of a .txt file.
if(EXISTS ${PROJECT_SOURCE_DIR}/LICENSE)
    file(READ ${PROJECT_SOURCE_DIR}/LICENSE ov_text)
else()
    file(STRINGS ${PROJECT_SOURCE_DIR}/debian/copyright ov_lines)
    set(ov_text "")
    set(ov_in_licence FALSE)
    foreach(line IN LISTS ov_lines)
        if(line MATCHES "^License:")
            set(ov_in_licence TRUE)
        elseif(ov_in_licence AND line MATCHES "^ (.*)$")
            set(line "${CMAKE_MATCH_1}")
            if(line STREQUAL ".")
                set(line "")
            endif()
            string(APPEND ov_text "${line}\n")
        elseif(ov_in_licence)
            break()
        endif()
    endforeach()
endif()
if(ov_text STREQUAL "")
    message(FATAL_ERROR "ovruntime: no licence text in LICENSE or debian/copyright")
endif()
set(ov_docs ${PROJECT_BINARY_DIR}/win32-docs)
file(CONFIGURE OUTPUT ${ov_docs}/LICENSE.txt CONTENT "${ov_text}" @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/contrib/win32/README.txt.in ${ov_docs}/README.txt @ONLY
    NEWLINE_STYLE CRLF)
install(FILES ${ov_docs}/LICENSE.txt ${ov_docs}/README.txt DESTINATION . COMPONENT runtime)

# The API reference (scripts/docs: Doxygen over the public headers, failing on any warning),
# made when the development component is installed, so that a zip carries the reference of the
# headers it carries, in share/doc/ovruntime/html.
install(CODE "
    execute_process(COMMAND \"${PROJECT_SOURCE_DIR}/scripts/docs\" \"${PROJECT_BINARY_DIR}/api-docs\"
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/doc/ovruntime\" TYPE DIRECTORY
        FILES \"${PROJECT_BINARY_DIR}/api-docs/html\")
    " COMPONENT development)
