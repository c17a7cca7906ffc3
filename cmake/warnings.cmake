# Every target of the project compiles with these; the tree stays at zero warnings.
add_library(ov_build_flags INTERFACE)
target_compile_options(ov_build_flags INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough
    -Wmissing-declarations)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(ov_build_flags INTERFACE -Wduplicated-cond -Wlogical-op)
endif()

if(OVRT_SANITIZE)
    target_compile_options(ov_build_flags INTERFACE -fsanitize=${OVRT_SANITIZE} -fno-omit-frame-pointer
        -fno-sanitize-recover=all)
    target_link_options(ov_build_flags INTERFACE -fsanitize=${OVRT_SANITIZE})
    if(OVRT_SANITIZE MATCHES "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # GCC warns that ThreadSanitizer does not model atomic_thread_fence, which Asio and
        # the standard library use; the warning says nothing about this code.
        target_compile_options(ov_build_flags INTERFACE -Wno-tsan)
    endif()
endif()
