#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "ovruntime/safe_string.h"

namespace {

// The narrow and wide forms behave alike: every case runs through both.
template <typename Ch>
struct Fns;
template <>
struct Fns<char> {
    static unsigned len(const char* s, unsigned m) { return safe_strnlenA(s, m); }
    static unsigned cpy(char* d, const char* s, unsigned n) { return safe_strlcpyA(d, s, n); }
    static unsigned cat(char* d, const char* s, unsigned n) { return safe_strlcatA(d, s, n); }
    static char* cspn(char* s, const char* r, unsigned m) { return safe_strlcspnA(s, r, m); }
};
template <>
struct Fns<wchar_t> {
    static unsigned len(const wchar_t* s, unsigned m) { return safe_strnlenW(s, m); }
    static unsigned cpy(wchar_t* d, const wchar_t* s, unsigned n) { return safe_strlcpyW(d, s, n); }
    static unsigned cat(wchar_t* d, const wchar_t* s, unsigned n) { return safe_strlcatW(d, s, n); }
    static wchar_t* cspn(wchar_t* s, const wchar_t* r, unsigned m) {
        return safe_strlcspnW(s, r, m);
    }
};

template <typename Ch>
std::basic_string<Ch> S(const char* text) {
    return std::basic_string<Ch>(text, text + std::strlen(text));
}

template <typename T>
class BoundedStrings : public ::testing::Test {};
using Widths = ::testing::Types<char, wchar_t>;
TYPED_TEST_SUITE(BoundedStrings, Widths);

TYPED_TEST(BoundedStrings, Length) {
    using Ch = TypeParam;
    const auto hello = S<Ch>("hello");
    EXPECT_EQ(Fns<Ch>::len(hello.c_str(), 10), 5u);
    EXPECT_EQ(Fns<Ch>::len(hello.c_str(), 3), 3u);
    EXPECT_EQ(Fns<Ch>::len(hello.c_str(), 0), 0u);
    EXPECT_EQ(Fns<Ch>::len(nullptr, 10), 0u);
    // Never reads past `max`: an unterminated array of exactly max characters.
    const Ch raw[4] = {Ch('a'), Ch('b'), Ch('c'), Ch('d')};
    EXPECT_EQ(Fns<Ch>::len(raw, 4), 4u);
}

TYPED_TEST(BoundedStrings, Copy) {
    using Ch = TypeParam;
    const auto hello = S<Ch>("hello");
    Ch dst[8];
    std::fill(std::begin(dst), std::end(dst), Ch('#'));
    EXPECT_EQ(Fns<Ch>::cpy(dst, hello.c_str(), 3), 3u);
    EXPECT_EQ(std::basic_string<Ch>(dst), S<Ch>("he"));
    EXPECT_EQ(Fns<Ch>::cpy(dst, hello.c_str(), 6), 5u);
    EXPECT_EQ(std::basic_string<Ch>(dst), hello);
    EXPECT_EQ(Fns<Ch>::cpy(nullptr, hello.c_str(), 3), 3u);
    std::fill(std::begin(dst), std::end(dst), Ch('#'));
    EXPECT_EQ(Fns<Ch>::cpy(dst, nullptr, 8), 0u);
    EXPECT_EQ(dst[0], Ch('#'));  // untouched
    EXPECT_EQ(Fns<Ch>::cpy(dst, hello.c_str(), 0), 0u);
    EXPECT_EQ(dst[0], Ch('#'));
    // Exactly filling the capacity counts as cut.
    EXPECT_EQ(Fns<Ch>::cpy(dst, hello.c_str(), 5), 5u);
    EXPECT_EQ(std::basic_string<Ch>(dst), S<Ch>("hell"));
}

TYPED_TEST(BoundedStrings, Append) {
    using Ch = TypeParam;
    const auto cde = S<Ch>("cde");
    Ch dst[8] = {Ch('a'), Ch('b'), Ch(0)};
    EXPECT_EQ(Fns<Ch>::cat(dst, cde.c_str(), 4), 5u);
    EXPECT_EQ(std::basic_string<Ch>(dst), S<Ch>("abc"));

    Ch full[3] = {Ch('x'), Ch('y'), Ch('z')};  // no terminator within the capacity
    EXPECT_EQ(Fns<Ch>::cat(full, cde.c_str(), 3), 3u);
    EXPECT_EQ(full[2], Ch('z'));

    Ch room[8] = {Ch('a'), Ch(0)};
    EXPECT_EQ(Fns<Ch>::cat(room, cde.c_str(), 8), 4u);
    EXPECT_EQ(std::basic_string<Ch>(room), S<Ch>("acde"));
    EXPECT_EQ(Fns<Ch>::cat(nullptr, cde.c_str(), 8), 8u);
    EXPECT_EQ(Fns<Ch>::cat(room, nullptr, 8), 8u);
    EXPECT_EQ(std::basic_string<Ch>(room), S<Ch>("acde"));
}

TYPED_TEST(BoundedStrings, FindAny) {
    using Ch = TypeParam;
    auto text = S<Ch>("abcX");
    const auto set = S<Ch>("X");
    EXPECT_EQ(Fns<Ch>::cspn(text.data(), set.c_str(), 3), nullptr);
    EXPECT_EQ(Fns<Ch>::cspn(text.data(), set.c_str(), 4), text.data() + 3);
    EXPECT_EQ(Fns<Ch>::cspn(text.data(), set.c_str(), 0), nullptr);
    EXPECT_EQ(Fns<Ch>::cspn(nullptr, set.c_str(), 4), nullptr);
    EXPECT_EQ(Fns<Ch>::cspn(text.data(), nullptr, 4), nullptr);
    auto early = S<Ch>("ab");  // the terminator comes before any match
    EXPECT_EQ(Fns<Ch>::cspn(early.data(), set.c_str(), 10), nullptr);
}

TEST(BoundedFormat, NarrowCutsAtCapacity) {
    struct Case {
        unsigned size;
        const char* text;
        unsigned result;
    };
    for (const Case& c : {Case{4, "123", 4}, Case{6, "12345", 5}, Case{5, "1234", 5}}) {
        char buf[8];
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(safe_snprintfA(buf, c.size, "%d", 12345), c.result) << c.size;
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(buf[c.size], '#');  // nothing written past the capacity
    }
    char buf[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(safe_snprintfA(buf, 0, "%d", 1), 0u);
    EXPECT_EQ(buf[0], '#');
    EXPECT_EQ(safe_snprintfA(nullptr, 4, "%d", 1), 4u);
    EXPECT_EQ(safe_snprintfA(buf, 4, nullptr), 4u);
    EXPECT_EQ(buf[0], '#');
}

TEST(BoundedFormat, WideCutsAtCapacity) {
    struct Case {
        unsigned size;
        const wchar_t* text;
        unsigned result;
    };
    for (const Case& c : {Case{4, L"123", 4}, Case{6, L"12345", 5}, Case{5, L"1234", 5}}) {
        wchar_t buf[8];
        std::wmemset(buf, L'#', 8);
        EXPECT_EQ(safe_snprintfW(buf, c.size, L"%d", 12345), c.result) << c.size;
        EXPECT_EQ(std::wstring(buf), c.text);
        EXPECT_EQ(buf[c.size], L'#');
    }
    wchar_t buf[8];
    EXPECT_EQ(safe_snprintfW(buf, 8, L"%ls-%d", L"ab", 7), 4u);
    EXPECT_EQ(std::wstring(buf), L"ab-7");
    EXPECT_EQ(safe_snprintfW(nullptr, 3, L"x"), 3u);
    EXPECT_EQ(safe_snprintfW(buf, 0, L"x"), 0u);
}

// Narrow formats follow C99 on both builds: %zu and %lld are sizes and long longs.
TEST(BoundedFormat, NarrowFollowsC99OnEveryPlatform) {
    char narrow[64];
    // %hhu takes the promoted int and prints it as unsigned char; clang's format check wants
    // the argument to be of that type already, which would hide the conversion under test.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
    EXPECT_EQ(safe_snprintfA(narrow, sizeof narrow, "%zu|%lld|%hhu|%s", std::size_t{7},
                             -1234567890123LL, 300, "x"),
              21u);
#pragma GCC diagnostic pop
    EXPECT_STREQ(narrow, "7|-1234567890123|44|x");
}

// Wide formats follow the platform's C runtime: on Windows %s and %c in a wide format take
// wide arguments and %S and %C narrow ones; on Linux C99, where %s is narrow. %ls is wide and
// %hs narrow on Windows, %ls wide on both.
TEST(BoundedFormat, WideStringConversionsFollowThePlatformsRuntime) {
    const wchar_t* wideArg = L"abc";
    const char* narrowArg = "xyz";
    struct Case {
        const wchar_t* format;
        bool wideArgument;
        const wchar_t* text;
    };
#if defined(_WIN32)
    const Case cases[] = {
        {L"[%s]", true, L"[abc]"},     {L"[%S]", false, L"[xyz]"}, {L"[%ls]", true, L"[abc]"},
        {L"[%hs]", false, L"[xyz]"},   {L"[%ws]", true, L"[abc]"}, {L"[%5s]", true, L"[  abc]"},
        {L"[%-4S]", false, L"[xyz ]"}, {L"[%.2s]", true, L"[ab]"}, {L"[%.1hs]", false, L"[x]"},
    };
#else
    const Case cases[] = {
        {L"[%s]", false, L"[xyz]"},  {L"[%ls]", true, L"[abc]"},    {L"[%5ls]", true, L"[  abc]"},
        {L"[%.2ls]", true, L"[ab]"}, {L"[%-4s]", false, L"[xyz ]"},
    };
#endif
    for (const Case& c : cases) {
        wchar_t buf[16];
        std::wmemset(buf, L'#', 16);
        const unsigned int r = c.wideArgument ? safe_snprintfW(buf, 16, c.format, wideArg)
                                              : safe_snprintfW(buf, 16, c.format, narrowArg);
        EXPECT_EQ(std::wstring(buf), c.text) << testing::PrintToString(std::wstring(c.format));
        EXPECT_EQ(r, std::wcslen(c.text));
    }
    wchar_t buf[16];
#if defined(_WIN32)
    EXPECT_EQ(safe_snprintfW(buf, 16, L"%c%C|%d", L'w', 'n', 5), 4u);
    EXPECT_EQ(std::wstring(buf), L"wn|5");
#else
    EXPECT_EQ(safe_snprintfW(buf, 16, L"%lc%c|%zu", static_cast<wint_t>(L'w'), 'n', std::size_t{5}),
              4u);
    EXPECT_EQ(std::wstring(buf), L"wn|5");
#endif
    // Cut at the capacity as every other conversion is.
    EXPECT_EQ(safe_snprintfW(buf, 3, L"%ls", wideArg), 3u);
    EXPECT_EQ(std::wstring(buf), L"ab");
}

// Wide lengths and capacities count wchar_t units: a character outside the Basic Multilingual
// Plane is two of them where wchar_t is UTF-16 (Windows) and one where it is UTF-32 (Linux).
TEST(BoundedWide, CountsUnitsOfThePlatformsWchar) {
    const std::wstring text = L"a\U0001F600b";
    const unsigned units = sizeof(wchar_t) == 2 ? 4u : 3u;
    ASSERT_EQ(text.size(), units);
    EXPECT_EQ(safe_strnlenW(text.c_str(), 16), units);

    wchar_t dst[8];
    EXPECT_EQ(safe_strlcpyW(dst, text.c_str(), 8), units);
    EXPECT_EQ(std::wstring(dst), text);
    // Room for exactly the text: whole; one unit less: cut, and the result says so.
    EXPECT_EQ(safe_strlcpyW(dst, text.c_str(), units + 1), units);
    EXPECT_EQ(std::wstring(dst), text);
    EXPECT_EQ(safe_strlcpyW(dst, text.c_str(), units), units);
    EXPECT_EQ(std::wstring(dst), text.substr(0, units - 1));

    wchar_t buf[8];
    EXPECT_EQ(safe_snprintfW(buf, 8, L"[%ls]", text.c_str()), units + 2);
    EXPECT_EQ(std::wstring(buf), L"[" + text + L"]");
}

}  // namespace
