# The public programs start themselves again to play a role in a process of its own
# (tests/support/child_process.h). The helper is test code over the system alone, compiled into
# each program rather than taken from the test-support library, which would bring the library's
# internals with it; on Windows it converts text with the library's converter, compiled in
# beside it.
set(public_child_srcs ${PROJECT_SOURCE_DIR}/tests/support/child_process.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/${OV_PLATFORM}/child_process.cpp)
if(WIN32)
    set(public_text_convert ${PROJECT_SOURCE_DIR}/src/foundation/text_convert.cpp)
    set_source_files_properties(${PROJECT_SOURCE_DIR}/tests/support/win32/child_process.cpp
        ${public_text_convert} PROPERTIES INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR}/src)
    list(APPEND public_child_srcs ${public_text_convert})
endif()
foreach(program IN ITEMS test_public test_public_overc)
    target_sources(${program} PRIVATE ${public_child_srcs})
    if(WIN32)
        target_link_libraries(${program} PRIVATE shell32)
    endif()
endforeach()
