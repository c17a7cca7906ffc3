/** @file
 * Bounded strings, for any toolchain: the C forms of ovruntime/safe_string.h (each gives through
 * *result what the C++ function of the same name returns, and otherwise behaves exactly as
 * that one: no write past `size`, no read of a source beyond it, null pointers and a zero
 * capacity accepted). The narrow forms take bytes, the _w forms this platform's wchar_t and
 * its C runtime's wide printf conventions. Any thread. Only `result` is required: null there
 * gives OV_E_INVALID_PARAMETER. */
#ifndef OVRUNTIME_C_STRINGS_H
#define OVRUNTIME_C_STRINGS_H

#include <stdarg.h>
#include <stddef.h>

#include "ovruntime/ovruntime.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Length of `s` (at most `max`), as safe_strnlenA. */
OV_CAPI int32_t OV_CALL ov_str_nlen(const char* s, uint32_t max, uint32_t* result);
/** Length of the wide `s` (at most `max`), as safe_strnlenW. */
OV_CAPI int32_t OV_CALL ov_str_nlen_w(const wchar_t* s, uint32_t max, uint32_t* result);
/** Copies `src` into `dst` of capacity `size`, always terminated; as safe_strlcpyA. */
OV_CAPI int32_t OV_CALL ov_str_lcpy(char* dst, const char* src, uint32_t size, uint32_t* result);
/** The wide form of ov_str_lcpy, as safe_strlcpyW. */
OV_CAPI int32_t OV_CALL ov_str_lcpy_w(wchar_t* dst, const wchar_t* src, uint32_t size,
                                      uint32_t* result);
/** Appends `src` to the text in `dst` of capacity `size`; as safe_strlcatA. */
OV_CAPI int32_t OV_CALL ov_str_lcat(char* dst, const char* src, uint32_t size, uint32_t* result);
/** The wide form of ov_str_lcat, as safe_strlcatW. */
OV_CAPI int32_t OV_CALL ov_str_lcat_w(wchar_t* dst, const wchar_t* src, uint32_t size,
                                      uint32_t* result);
/** Formats into `buf` of capacity `size`, always terminated; as safe_vsnprintfA (output that
 * does not fit gives `size`). */
OV_CAPI int32_t OV_CALL ov_str_vformat(char* buf, uint32_t size, const char* format, va_list args,
                                       uint32_t* result);
/** The wide form of ov_str_vformat, as safe_vsnprintfW. */
OV_CAPI int32_t OV_CALL ov_str_vformat_w(wchar_t* buf, uint32_t size, const wchar_t* format,
                                         va_list args, uint32_t* result);
/** The first character of `s` (within `max`) that is in `reject`, as safe_strlcspnA: *result
 * receives a pointer into `s`, or null. */
OV_CAPI int32_t OV_CALL ov_str_lcspn(char* s, const char* reject, uint32_t max, char** result);
/** The wide form of ov_str_lcspn, as safe_strlcspnW. */
OV_CAPI int32_t OV_CALL ov_str_lcspn_w(wchar_t* s, const wchar_t* reject, uint32_t max,
                                       wchar_t** result);

#ifdef __cplusplus
}
#endif

#endif /* OVRUNTIME_C_STRINGS_H */
