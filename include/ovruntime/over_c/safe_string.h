/*
 * Forwards bounded string operations, in narrow and wide forms, to their C counterparts and turns
 * the result stored through a pointer into a plain return value. The C status is dropped, so a
 * failure shows only through the value that r holds afterwards. The snprintf forms gather their
 * arguments and go through the vsnprintf ones.
 */
#pragma once
// The bounded string functions of ovruntime/safe_string.h over the C interface (see
// ovruntime/over_c/mode.h): the same names and behaviour, with C++ linkage and defined inline,
// so that a program takes only the ov_str_* names from the library.
#include <cstdarg>

#include "ovruntime/over_c/capi.h"

inline unsigned int safe_strnlenA(const char* s, unsigned int max) {
    // Starting at 0 makes a call that stores nothing read as length 0.
    std::uint32_t r = 0;
    ov_str_nlen(s, max, &r);
    return r;
}
inline unsigned int safe_strnlenW(const wchar_t* s, unsigned int max) {
    std::uint32_t r = 0;
    ov_str_nlen_w(s, max, &r);
    return r;
}
inline unsigned int safe_strlcpyA(char* dst, const char* src, unsigned int size) {
    std::uint32_t r = 0;
    ov_str_lcpy(dst, src, size, &r);
    return r;
}
inline unsigned int safe_strlcpyW(wchar_t* dst, const wchar_t* src, unsigned int size) {
    std::uint32_t r = 0;
    ov_str_lcpy_w(dst, src, size, &r);
    return r;
}
inline unsigned int safe_strlcatA(char* dst, const char* src, unsigned int size) {
    std::uint32_t r = 0;
    ov_str_lcat(dst, src, size, &r);
    return r;
}
inline unsigned int safe_strlcatW(wchar_t* dst, const wchar_t* src, unsigned int size) {
    std::uint32_t r = 0;
    ov_str_lcat_w(dst, src, size, &r);
    return r;
}
// Declared apart from the definition because GCC takes a format attribute after the parameter list
// on a declaration only. The 3 is the position of format, and the 0 says that a va_list cannot be
// checked against it.
inline unsigned int safe_vsnprintfA(char* buf, unsigned int size, const char* format, va_list args)
    OVRT_PRINTF(3, 0);
inline unsigned int safe_vsnprintfA(char* buf, unsigned int size, const char* format,
                                    va_list args) {
    // Starts at size, not 0: if nothing is stored, a size of 64 gives 64, which a caller cannot
    // mistake for an empty result.
    std::uint32_t r = size;
    ov_str_vformat(buf, size, format, args, &r);
    return r;
}
inline unsigned int safe_vsnprintfW(wchar_t* buf, unsigned int size, const wchar_t* format,
                                    va_list args) {
    std::uint32_t r = size;
    ov_str_vformat_w(buf, size, format, args, &r);
    return r;
}
inline unsigned int safe_snprintfA(char* buf, unsigned int size, const char* format, ...)
    OVRT_PRINTF(3, 4);
inline unsigned int safe_snprintfA(char* buf, unsigned int size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const unsigned int r = safe_vsnprintfA(buf, size, format, args);
    // The call above may have consumed args, so it is only ended here and not read again.
    va_end(args);
    return r;
}
inline unsigned int safe_snprintfW(wchar_t* buf, unsigned int size, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const unsigned int r = safe_vsnprintfW(buf, size, format, args);
    va_end(args);
    return r;
}
inline char* safe_strlcspnA(char* s, const char* reject, unsigned int max) {
    char* r = nullptr;
    ov_str_lcspn(s, reject, max, &r);
    return r;
}
inline wchar_t* safe_strlcspnW(wchar_t* s, const wchar_t* reject, unsigned int max) {
    wchar_t* r = nullptr;
    ov_str_lcspn_w(s, reject, max, &r);
    return r;
}
