#pragma once
// OV_THREAD_LOCAL_NODEBUG stands before the declaration of each of the library's thread_local
// variables (and the definition of a static member one).
//
// The Win32 build keeps thread_local variables in emulated TLS, as the MinGW GCC's libstdc++ it
// links does (std::call_once reaches its variables from inline code). clang's CodeView debug
// information then records such a variable by a symbol that emulated TLS never defines, and
// the link fails on it; so there the variable is left out of the debug information (the code
// that uses it is not). Elsewhere the mark is empty.
#if defined(_WIN32) && defined(__clang__)
#define OV_THREAD_LOCAL_NODEBUG [[gnu::nodebug]]
#else
#define OV_THREAD_LOCAL_NODEBUG
#endif
