/*
 * Converts between UTF-8 and wchar_t text one code point at a time. DecodeUtf8 does all the
 * reading of UTF-8: the lenient and the strict conversion both loop over it, dropping the bytes it
 * reports as used. WideToUtf8 goes the other way, joining surrogate pairs where wchar_t is UTF-16
 * before AppendUtf8 writes the bytes.
 */
#include "foundation/text_convert.h"

#include <type_traits>

namespace ov::foundation {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = kReplacement;
    if (cp > 0x10FFFF) cp = kReplacement;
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

}  // namespace

std::size_t DecodeUtf8(std::string_view text, char32_t& codePoint) {
    codePoint = kReplacement;
    if (text.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(text[0]);
    if (b0 < 0x80) {
        codePoint = b0;
        return 1;
    }
    // The lead byte fixes how many bytes must follow and gives the top bits. C0, C1 and F5 to FF
    // fit no branch, as they begin no valid sequence.
    std::size_t need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;  // overlong
        if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;  // overlong
        if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return 1;
    }
    // A maximal subpart: consume the valid prefix of the sequence, then stop.
    std::size_t i = 1;
    // Stopping before the offending byte lets it be decoded afresh: in E2 41 the E2 uses 1 byte
    // and yields U+FFFD, then 41 decodes as "A". The loop starts at 1, so a non-empty text always
    // makes progress.
    for (; i <= need; ++i) {
        if (i >= text.size()) return i;
        const auto b = static_cast<unsigned char>(text[i]);
        const unsigned char low = i == 1 ? lo : 0x80;
        const unsigned char high = i == 1 ? hi : 0xBF;
        if (b < low || b > high) return i;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Set only once the whole sequence has passed; every earlier return leaves U+FFFD. For example
    // E2 82 AC gives 2, then 0x82, then 0x20AC, and returns 3.
    codePoint = cp;
    return i;
}

// wchar_t is UTF-16 on Windows and UTF-32 on Linux: code points above U+FFFF take a surrogate
// pair in the first and one unit in the second.
constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;

std::wstring Utf8ToWide(std::string_view utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        char32_t cp;
        const std::size_t used = DecodeUtf8(utf8, cp);
        // U+1F600 less 0x10000 is 0xF600, whose upper ten bits make D83D and lower ten bits DE00.
        if (kWideIsUtf16 && cp > 0xFFFF) {
            cp -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(cp));
        }
        utf8.remove_prefix(used);
    }
    return out;
}

std::string WideToUtf8(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        // Through an unsigned type of wchar_t's own width, so that no unit sign-extends.
        using Unit = std::conditional_t<kWideIsUtf16, char16_t, char32_t>;
        char32_t cp = static_cast<Unit>(wide[i]);
        if (kWideIsUtf16 && cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size()) {
            const char32_t low = static_cast<Unit>(wide[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        AppendUtf8(out, cp);  // a lone surrogate becomes U+FFFD
    }
    return out;
}

std::optional<std::wstring> Utf8ToWideStrict(std::string_view utf8) {
    std::string_view rest(utf8);
    while (!rest.empty()) {
        char32_t codePoint = 0;
        const std::size_t n = DecodeUtf8(rest, codePoint);
        // A U+FFFD that the input really spells as EF BF BD is valid text, so the bytes used tell
        // it from the decoder's replacement.
        if (n == 0 || codePoint == 0 ||
            (codePoint == kReplacement && rest.substr(0, n) != "\xEF\xBF\xBD"))
            return std::nullopt;
        rest.remove_prefix(n);
    }
    return Utf8ToWide(utf8);
}

}  // namespace ov::foundation
