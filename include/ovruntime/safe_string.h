#pragma once
/// @file
/// Bounded string functions: copies, concatenation and formatting that never write past the
/// capacity.
#include <cstdarg>

#include "ovruntime/export.h"
#include "ovruntime/over_c/mode.h"

// Bounded string functions: none writes past the capacity it is given, none reads a source
// beyond it, all accept null pointers and a zero capacity. Wide forms use this platform's
// wchar_t and its C runtime's wide printf conventions: on Windows %s is a wide string in a
// wide format and %S a narrow one (%ls and %hs say so explicitly); on Linux C99's, where %s
// is narrow and %ls wide. %ls is a wide string on both.
#if OVRT_OVER_C
#include "ovruntime/over_c/safe_string.h"
#else
extern "C" {
/// The length of `s`, counting at most `max` characters.
OVRT_API unsigned int safe_strnlenA(const char* s, unsigned int max);
/// safe_strnlenA for wide strings.
OVRT_API unsigned int safe_strnlenW(const wchar_t* s, unsigned int max);
/// Copies `src` into `dst` of capacity `size`, always terminated; returns the length of `src`.
OVRT_API unsigned int safe_strlcpyA(char* dst, const char* src, unsigned int size);
/// safe_strlcpyA for wide strings.
OVRT_API unsigned int safe_strlcpyW(wchar_t* dst, const wchar_t* src, unsigned int size);
/// Appends `src` to `dst` of capacity `size`, always terminated; returns the length it tried
/// to make.
OVRT_API unsigned int safe_strlcatA(char* dst, const char* src, unsigned int size);
/// safe_strlcatA for wide strings.
OVRT_API unsigned int safe_strlcatW(wchar_t* dst, const wchar_t* src, unsigned int size);
/// Formats into `buf` of capacity `size`, always terminated.
OVRT_API unsigned int safe_vsnprintfA(char* buf, unsigned int size, const char* format,
                                      va_list args) OVRT_PRINTF(3, 0);
/// safe_vsnprintfA for wide strings.
OVRT_API unsigned int safe_vsnprintfW(wchar_t* buf, unsigned int size, const wchar_t* format,
                                      va_list args);
/// safe_vsnprintfA with the arguments in the call.
OVRT_API unsigned int safe_snprintfA(char* buf, unsigned int size, const char* format, ...)
    OVRT_PRINTF(3, 4);
/// safe_snprintfA for wide strings.
OVRT_API unsigned int safe_snprintfW(wchar_t* buf, unsigned int size, const wchar_t* format, ...);
/// The first character of `s` (within `max`) that is in `reject`.
OVRT_API char* safe_strlcspnA(char* s, const char* reject, unsigned int max);
/// safe_strlcspnA for wide strings.
OVRT_API wchar_t* safe_strlcspnW(wchar_t* s, const wchar_t* reject, unsigned int max);
}
#endif
