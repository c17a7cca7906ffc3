#pragma once
// The C interface as the inline C++ forms include it (its status codes are the C++ enum's, from
// ovruntime/status.h), and the small helpers every family shares. Standard C++17 only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ovruntime/status.h"
#ifndef OV_C_NO_STATUS_CODES
#define OV_C_NO_STATUS_CODES
#endif
#include "ovruntime/ovruntime.h"

namespace ov::over_c {

inline OV_STATUSCODE Status(std::int32_t code) {
    return static_cast<OV_STATUSCODE>(code);
}

// Runs `fill(buf, cap, &len)`, a C function's text result in `Char` (char or wchar_t), into a
// buffer that grows to the size the library reports; `out` holds the text when the status is
// OV_S_OK.
template <class Char, class Fill>
std::int32_t FillString(std::basic_string<Char>& out, Fill&& fill) {
    std::vector<Char> buf(260);
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::size_t len = 0;
        const std::int32_t status = fill(buf.data(), buf.size(), &len);
        if (status != OV_E_BUFFER_TOO_SMALL) {
            if (status == OV_S_OK) out.assign(buf.data(), len);
            return status;
        }
        buf.resize(len + 1);
    }
    return OV_E_FAIL;
}
template <class Fill>
std::int32_t FillText(std::string& out, Fill&& fill) {
    return FillString(out, std::forward<Fill>(fill));
}
template <class Fill>
std::int32_t FillWide(std::wstring& out, Fill&& fill) {
    return FillString(out, std::forward<Fill>(fill));
}

// UTF-8 to this platform's wide text, converted by the library itself.
inline std::wstring Widen(const char* text, std::size_t size) {
    std::wstring out;
    FillWide(out, [&](wchar_t* buf, std::size_t cap, std::size_t* len) {
        return ov_utils_from_utf8_w(text, size, buf, cap, len);
    });
    return out;
}
inline std::wstring Widen(const std::string& text) {
    return Widen(text.data(), text.size());
}

}  // namespace ov::over_c
