#pragma once
// Keys of the hash cache, "<pid>|<path>", and their order: the order of their UTF-16 forms,
// code unit by code unit, on every platform. Where wchar_t is UTF-32 a character beyond the
// Basic Multilingual Plane is a surrogate pair in UTF-16 and sorts below U+E000..U+FFFF.
//
// A lookup compares a key against its two parts in place, so a cache hit builds no string.
#include <cstddef>
#include <cwchar>
#include <string>
#include <string_view>

namespace ov::integrity {

// The decimal process id and the separator, rendered without allocating.
class PidPrefix {
public:
    explicit PidPrefix(unsigned int pid);
    std::wstring_view view() const { return {m_text + m_start, kCapacity - m_start}; }

private:
    static constexpr std::size_t kCapacity = 11;  // ten digits and '|'
    wchar_t m_text[kCapacity];
    std::size_t m_start = kCapacity;
};

// A key as its two parts.
struct CacheKeyView {
    std::wstring_view prefix;  // "<pid>|"
    std::wstring_view path;
};

std::wstring MakeCacheKey(const CacheKeyView& key);

// Negative, 0 or positive as `a` orders before, with or after `b1` followed by `b2`.
int CompareUtf16(std::wstring_view a, std::wstring_view b1, std::wstring_view b2 = {});

struct CacheKeyLess {
    using is_transparent = void;
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        return CompareUtf16(a, b) < 0;
    }
    bool operator()(const std::wstring& a, const CacheKeyView& b) const {
        return CompareUtf16(a, b.prefix, b.path) < 0;
    }
    bool operator()(const CacheKeyView& a, const std::wstring& b) const {
        return CompareUtf16(b, a.prefix, a.path) > 0;
    }
};

// Whether `key` is `view`'s two parts, unit for unit: what CompareUtf16 calls equal (two
// different units never compare equal), found without ordering them. A lookup takes the lower
// bound and then asks this, one ordered comparison fewer than a find.
inline bool KeyEquals(const std::wstring& key, const CacheKeyView& view) {
    const std::size_t n = view.prefix.size();
    return key.size() == n + view.path.size() &&
           std::wmemcmp(key.data(), view.prefix.data(), n) == 0 &&
           std::wmemcmp(key.data() + n, view.path.data(), view.path.size()) == 0;
}

// The decimal before the first '|' of a key; anything that is not a plain number reads as 0.
unsigned long long KeyPid(const std::wstring& key);

}  // namespace ov::integrity
