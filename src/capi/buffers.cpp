/*
 * Fills a caller's buffer with text or bytes under one contract: the length is reported before the
 * capacity check, and nothing is copied unless the whole result fits.
 */
#include <cstring>

#include "capi/capi_support.h"

namespace ov::capi {

std::int32_t CopyText(const std::string& text, char* buf, std::size_t cap, std::size_t* len) {
    if (len == nullptr || (buf == nullptr && cap != 0)) return OV_E_INVALID_PARAMETER;
    *len = text.size();
    // "abc" sets *len to 3 but needs cap 4, so a retry must allow *len + 1.
    if (cap < text.size() + 1) return OV_E_BUFFER_TOO_SMALL;
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return OV_S_OK;
}

std::int32_t CopyBytes(const void* data, std::size_t size, std::uint8_t* buf, std::size_t cap,
                       std::size_t* len) {
    if (len == nullptr || (buf == nullptr && cap != 0)) return OV_E_INVALID_PARAMETER;
    *len = size;
    if (cap < size) return OV_E_BUFFER_TOO_SMALL;
    // An empty result is valid with a null buf, which memcpy must not be given.
    if (size != 0) std::memcpy(buf, data, size);
    return OV_S_OK;
}

}  // namespace ov::capi
