#include "integrity/cache_key.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace ov::integrity {
namespace {

// The first UTF-16 code unit of a character: its lead surrogate beyond the BMP.
constexpr unsigned long FirstUnit(unsigned long c) {
    return c >= 0x10000UL ? 0xD800UL + ((c - 0x10000UL) >> 10) : c;
}

// Two different characters order as their first units, or, when those are one lead surrogate,
// as the characters (their trail units order the same way).
int CompareChars(wchar_t x, wchar_t y) {
    // As code units: wchar_t is signed on Linux, and no character is negative.
    using Unit = std::make_unsigned_t<wchar_t>;
    const auto a = static_cast<unsigned long>(static_cast<Unit>(x));
    const auto b = static_cast<unsigned long>(static_cast<Unit>(y));
    const unsigned long ua = FirstUnit(a);
    const unsigned long ub = FirstUnit(b);
    if (ua != ub) return ua < ub ? -1 : 1;
    return a < b ? -1 : 1;
}

// The index of the first unit where a and b differ; both hold at least n units and differ
// within them. Eight bytes at a time: keys of one folder share long prefixes.
std::size_t FirstDifference(const wchar_t* a, const wchar_t* b, std::size_t n) {
    constexpr std::size_t kPerWord = sizeof(std::uint64_t) / sizeof(wchar_t);
    std::size_t i = 0;
    for (; i + kPerWord <= n; i += kPerWord) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        if (x != y) break;
    }
    while (a[i] == b[i]) ++i;
    return i;
}

// Lexicographic order of a and b as UTF-16, the shorter first when one begins the other. A hit
// compares equal texts, so a long one is settled by memcmp, which is vectorised; a short one
// (the "<pid>|" part of a key) by a plain loop, cheaper than the call.
int ComparePlain(std::wstring_view a, std::wstring_view b) {
    constexpr std::size_t kShort = 8;
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    if (n < kShort) {
        while (i < n && a[i] == b[i]) ++i;
    } else if (std::memcmp(a.data(), b.data(), n * sizeof(wchar_t)) == 0) {
        i = n;
    } else {
        i = FirstDifference(a.data(), b.data(), n);
    }
    if (i < n) return CompareChars(a[i], b[i]);
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace

PidPrefix::PidPrefix(unsigned int pid) {
    m_text[--m_start] = L'|';
    do {
        m_text[--m_start] = static_cast<wchar_t>(L'0' + pid % 10);
        pid /= 10;
    } while (pid != 0);
}

std::wstring MakeCacheKey(const CacheKeyView& key) {
    std::wstring text;
    text.reserve(key.prefix.size() + key.path.size());
    text += key.prefix;
    text += key.path;
    return text;
}

int CompareUtf16(std::wstring_view a, std::wstring_view b1, std::wstring_view b2) {
    if (a.size() <= b1.size()) {
        const int c = ComparePlain(a, b1.substr(0, a.size()));
        if (c != 0) return c;
        return a.size() < b1.size() || !b2.empty() ? -1 : 0;
    }
    const int c = ComparePlain(a.substr(0, b1.size()), b1);
    if (c != 0) return c;
    return ComparePlain(a.substr(b1.size()), b2);
}

unsigned long long KeyPid(const std::wstring& key) {
    unsigned long long pid = 0;
    for (const wchar_t c : key) {
        if (c == L'|') return pid;
        if (c < L'0' || c > L'9' || pid > 0xFFFFFFFFULL) return 0;
        pid = pid * 10 + static_cast<unsigned long long>(c - L'0');
    }
    return 0;
}

}  // namespace ov::integrity
