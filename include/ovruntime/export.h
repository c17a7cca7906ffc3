#pragma once
/// @file
/// OVRT_API marks the library's exported interface; everything else stays inside.
///   Windows: exported from the DLL while it is built (OVRT_BUILDING_LIBRARY), imported by its
///   users; programs that link the subsystem archives directly (the tests) define OVRT_STATIC.
///   Linux: symbols are hidden by default and OVRT_API gives default visibility.
///   Over the C interface (ovruntime/over_c/mode.h) nothing is imported: the classes are the
///   program's own inline code.
#include "ovruntime/over_c/mode.h"
#if OVRT_OVER_C
#define OVRT_API
#elif defined(_WIN32)
#if defined(OVRT_BUILDING_LIBRARY)
#define OVRT_API __declspec(dllexport)
#elif defined(OVRT_STATIC)
#define OVRT_API
#else
#define OVRT_API __declspec(dllimport)
#endif
#else
#define OVRT_API __attribute__((visibility("default")))
#endif

// printf-style checking of a function whose format string is argument FMT and whose variable
// arguments start at FIRST (0 for a va_list). The library is built with MinGW's conforming
// printf family on Windows, so the checks follow the GNU conventions there too (GCC's name for
// them is gnu_printf; clang's printf checks are those conventions already).
/// @def OVRT_API
/// Marks a declaration as part of the library's exported interface.
/// @def OVRT_PRINTF(FMT, FIRST)
/// printf-style checking of the format string argument FMT and the arguments from FIRST.
#if defined(__MINGW32__) && !defined(__clang__)
#define OVRT_PRINTF(FMT, FIRST) __attribute__((format(gnu_printf, FMT, FIRST)))
#elif defined(__GNUC__)
#define OVRT_PRINTF(FMT, FIRST) __attribute__((format(printf, FMT, FIRST)))
#else
#define OVRT_PRINTF(FMT, FIRST)
#endif
