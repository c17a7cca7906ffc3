# An MSVC-compatible toolchain made of Debian's LLVM tools: clang-cl for 32-bit Windows, lld-link,
# llvm-rc and llvm-mt. CMake takes it for MSVC (MSVC is set). There is no Microsoft C runtime or
# SDK here, so the compiler is not test-linked; a program built with it brings its own entry
# point and links with /nodefaultlib (configure with -DCMAKE_C_STANDARD_LIBRARIES= too).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)
find_program(OV_CLANG_CL NAMES clang-cl clang-cl-14 PATHS /usr/lib/llvm-14/bin REQUIRED)
find_program(OV_LLD_LINK NAMES lld-link lld-link-14 PATHS /usr/lib/llvm-14/bin REQUIRED)
find_program(OV_LLVM_RC NAMES llvm-rc llvm-rc-14 PATHS /usr/lib/llvm-14/bin REQUIRED)
find_program(OV_LLVM_MT NAMES llvm-mt llvm-mt-14 PATHS /usr/lib/llvm-14/bin REQUIRED)
set(CMAKE_C_COMPILER ${OV_CLANG_CL})
set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_LINKER ${OV_LLD_LINK})
set(CMAKE_RC_COMPILER ${OV_LLVM_RC})
set(CMAKE_MT ${OV_LLVM_MT})
set(CMAKE_C_COMPILER_WORKS ON)
