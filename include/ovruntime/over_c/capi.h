#pragma once
// The C interface as the inline C++ forms include it (its status codes are the C++ enum's, from
// ovruntime/status.h), and the small helpers every family shares. Standard C++17 only.
#include <cstddef>
#include <cstdint>
#include <string>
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

// wchar_t is UTF-16 on Windows and UTF-32 elsewhere.
inline constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;

// One code point from the front of `text` (U+FFFD for a malformed sequence, whose maximal valid
// prefix is consumed); the bytes it took, at least 1.
inline std::size_t DecodeUtf8(const unsigned char* text, std::size_t size, char32_t& cp) {
    cp = 0xFFFD;
    const unsigned char b0 = text[0];
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t need = 0;
    char32_t value = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        value = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        value = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 1;
    }
    std::size_t i = 1;
    for (; i <= need; ++i) {
        if (i >= size) return i;
        const unsigned char b = text[i];
        if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return i;
        value = (value << 6) | (b & 0x3F);
    }
    cp = value;
    return i;
}

// UTF-8 to this platform's wide text, as the library converts it.
inline std::wstring Widen(const char* text, std::size_t size) {
    std::wstring out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t at = 0; at < size;) {
        char32_t cp = 0;
        at += DecodeUtf8(bytes + at, size - at, cp);
        if (kWideIsUtf16 && cp > 0xFFFF) {
            cp -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(cp));
        }
    }
    return out;
}

inline void AppendUtf8(std::string& out, char32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// This platform's wide text to UTF-8, as the library converts it (a lone surrogate: U+FFFD).
inline std::string Narrow(const wchar_t* text, std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        char32_t cp = kWideIsUtf16 ? static_cast<char32_t>(static_cast<char16_t>(text[i]))
                                   : static_cast<char32_t>(text[i]);
        if (kWideIsUtf16 && cp >= 0xD800 && cp <= 0xDBFF && i + 1 < size) {
            const auto low = static_cast<char32_t>(static_cast<char16_t>(text[i + 1]));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        AppendUtf8(out, cp);
    }
    return out;
}

inline std::wstring Widen(const std::string& text) {
    return Widen(text.data(), text.size());
}
inline std::string Narrow(const std::wstring& text) {
    return Narrow(text.data(), text.size());
}

// Runs `fill(buf, cap, &len)`, a C function's text result, into a buffer that grows to the size
// the library reports; `out` holds the text when the status is OV_S_OK.
template <class Fill>
std::int32_t FillText(std::string& out, Fill&& fill) {
    std::vector<char> buf(256);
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

}  // namespace ov::over_c
