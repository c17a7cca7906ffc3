#include "capi/capi_support.h"
#include "ovruntime/safe_string.h"

// The bounded string functions never fail and never throw; only the result pointer is checked.
extern "C" {

std::int32_t OV_CALL ov_str_nlen(const char* s, std::uint32_t max, std::uint32_t* result) {
    if (result == nullptr) return OV_E_INVALID_PARAMETER;
    *result = safe_strnlenA(s, max);
    return OV_S_OK;
}

std::int32_t OV_CALL ov_str_nlen_w(const wchar_t* s, std::uint32_t max, std::uint32_t* result) {
    if (result == nullptr) return OV_E_INVALID_PARAMETER;
    *result = safe_strnlenW(s, max);
    return OV_S_OK;
}

std::int32_t OV_CALL ov_str_lcpy(char* dst, const char* src, std::uint32_t size,
                                 std::uint32_t* result) {
    if (result == nullptr) return OV_E_INVALID_PARAMETER;
    *result = safe_strlcpyA(dst, src, size);
    return OV_S_OK;
}

std::int32_t OV_CALL ov_str_lcpy_w(wchar_t* dst, const wchar_t* src, std::uint32_t size,
                                   std::uint32_t* result) {
    if (result == nullptr) return OV_E_INVALID_PARAMETER;
    *result = safe_strlcpyW(dst, src, size);
    return OV_S_OK;
}

std::int32_t OV_CALL ov_str_lcat(char* dst, const char* src, std::uint32_t size,
                                 std::uint32_t* result) {
    if (result == nullptr) return OV_E_INVALID_PARAMETER;
    *result = safe_strlcatA(dst, src, size);
    return OV_S_OK;
}

std::int32_t OV_CALL ov_str_lcat_w(wchar_t* dst, const wchar_t* src, std::uint32_t size,
                                   std::uint32_t* result) {
    if (result == nullptr) return OV_E_INVALID_PARAMETER;
    *result = safe_strlcatW(dst, src, size);
    return OV_S_OK;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::int32_t OV_CALL ov_str_vformat(char* buf, std::uint32_t size, const char* format, va_list args,
                                    std::uint32_t* result) {
    if (result == nullptr) return OV_E_INVALID_PARAMETER;
    *result = safe_vsnprintfA(buf, size, format, args);
    return OV_S_OK;
}
#pragma GCC diagnostic pop

std::int32_t OV_CALL ov_str_vformat_w(wchar_t* buf, std::uint32_t size, const wchar_t* format,
                                      va_list args, std::uint32_t* result) {
    if (result == nullptr) return OV_E_INVALID_PARAMETER;
    *result = safe_vsnprintfW(buf, size, format, args);
    return OV_S_OK;
}

std::int32_t OV_CALL ov_str_lcspn(char* s, const char* reject, std::uint32_t max, char** result) {
    if (result == nullptr) return OV_E_INVALID_PARAMETER;
    *result = safe_strlcspnA(s, reject, max);
    return OV_S_OK;
}

std::int32_t OV_CALL ov_str_lcspn_w(wchar_t* s, const wchar_t* reject, std::uint32_t max,
                                    wchar_t** result) {
    if (result == nullptr) return OV_E_INVALID_PARAMETER;
    *result = safe_strlcspnW(s, reject, max);
    return OV_S_OK;
}

}  // extern "C"
