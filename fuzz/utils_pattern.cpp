// MatchPattern against a plain recursive matcher of the same rules, on short inputs where
// the recursion stays cheap. Input: pattern, a zero byte, text (each byte one character).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ovruntime/utils.h"

namespace {

bool Reference(const std::wstring& t, std::size_t i, const std::wstring& p, std::size_t j) {
    if (j == p.size()) return i == t.size();
    const wchar_t c = p[j];
    if (c == L'*') {
        for (std::size_t k = i; k <= t.size(); ++k)
            if (Reference(t, k, p, j + 1)) return true;
        return false;
    }
    if (c == L'?') return i < t.size() && Reference(t, i + 1, p, j + 1);
    if (c == L'\\') {
        if (j + 1 == p.size()) return i == t.size();  // a trailing backslash is ignored
        return i < t.size() && t[i] == p[j + 1] && Reference(t, i + 1, p, j + 2);
    }
    return i < t.size() && t[i] == c && Reference(t, i + 1, p, j + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::wstring pattern, text;
    std::size_t i = 0;
    for (; i < size && data[i] != 0; ++i) pattern.push_back(static_cast<wchar_t>(data[i]));
    for (++i; i < size; ++i) text.push_back(static_cast<wchar_t>(data[i]));
    const bool got = OVRuntime::Utils::MatchPattern(text, pattern);
    std::size_t stars = 0;
    for (const wchar_t c : pattern) stars += c == L'*' ? 1 : 0;
    if (text.size() <= 12 && stars <= 4 && got != Reference(text, 0, pattern, 0)) std::abort();
    return 0;
}
