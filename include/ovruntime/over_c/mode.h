#pragma once
// Which form the public C++ headers take. A compiler that cannot link the library's C++
// exports (MSVC and clang-cl: _MSC_VER without __MINGW32__), or a program that defines
// OVRT_CXX_OVER_C itself, gets the same classes, functions and constants as inline code over
// the C interface (ovruntime.h) alone, so that it links only the ov_* names. Every other build
// gets the exported C++ classes.
//
// The inline forms (ovruntime/over_c/*.h) are standard C++17 with no compiler extension, as
// they are compiled by toolchains the library is not built with.
#if (defined(_MSC_VER) && !defined(__MINGW32__)) || defined(OVRT_CXX_OVER_C)
#define OVRT_OVER_C 1
#if defined(OVRT_BUILDING_LIBRARY)
#error "the library itself is built against its exported C++ classes, never over its C interface"
#endif
#else
#define OVRT_OVER_C 0
#endif
