# The version resource (VERSIONINFO) of the shipped Windows images, the DLL and the tool: file and
# product version from the project's version, the product name, a description and the copyright,
# which an installer and the file's properties read (GetFileVersionInfoW).
#
# ov_version_resource(TARGET DESCRIPTION) compiles cmake/version.rc.in for TARGET with the
# resource compiler of the toolchain and links it in. The resource is compiled by a command of
# its own: the project's compile options are the C and C++ compilers', not the resource
# compiler's. The target's property OV_VERSION_DESCRIPTION keeps the description, for the test
# that reads the resource back.
set(OV_RC_PRODUCT ovruntime)
set(OV_RC_COMPANY "The ovruntime developers")
# The copyright line of the project's licence terms (debian/copyright), so there is one place
# to change it.
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/copyright ov_copyright REGEX "^Copyright: " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright: *" "" ov_copyright "${ov_copyright}")
if(ov_copyright STREQUAL "")
    message(FATAL_ERROR "ovruntime: debian/copyright has no Copyright: line")
endif()
set(OV_RC_COPYRIGHT "Copyright (C) ${ov_copyright}")

function(ov_version_resource target description)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
        set(OV_RC_FILE_TYPE VFT_DLL)
        set(suffix ${CMAKE_SHARED_LIBRARY_SUFFIX})
    else()
        set(OV_RC_FILE_TYPE VFT_APP)
        set(suffix ${CMAKE_EXECUTABLE_SUFFIX})
    endif()
    set(OV_RC_FILE_FLAGS 0)
    if(CMAKE_BUILD_TYPE STREQUAL "Debug")
        set(OV_RC_FILE_FLAGS VS_FF_DEBUG)
    endif()
    set(OV_RC_DESCRIPTION "${description}")
    set(OV_RC_INTERNAL_NAME ${target})
    set(OV_RC_FILE_NAME ${target}${suffix})
    set(rc ${PROJECT_BINARY_DIR}/generated/resources/${target}.rc)
    set(obj ${PROJECT_BINARY_DIR}/generated/resources/${target}.rc.obj)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
    add_custom_command(OUTPUT ${obj}
        COMMAND ${CMAKE_RC_COMPILER} -O coff ${rc} ${obj}
        DEPENDS ${rc} ${PROJECT_SOURCE_DIR}/cmake/version.rc.in
        COMMENT "Version resource of ${OV_RC_FILE_NAME}" VERBATIM)
    target_sources(${target} PRIVATE ${obj})
    set_property(TARGET ${target} PROPERTY OV_VERSION_DESCRIPTION "${description}")
endfunction()
