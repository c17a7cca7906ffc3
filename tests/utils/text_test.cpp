#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text_convert.h"
#include "ovruntime/utils.h"

namespace {

using namespace OVRuntime::Utils;

TEST(UtilsText, EncodeToHex) {
    EXPECT_EQ(EncodeToHex("abc"), "616263");
    EXPECT_EQ(EncodeToHex(""), "");
    EXPECT_EQ(EncodeToHex(std::string("\x00\x0f\xf0\xff\x80", 5)), "000ff0ff80");
}

TEST(UtilsText, EncodeHexToByteTable) {
    struct Case {
        std::wstring hex;
        std::wstring bytes;
    };
    const Case cases[] = {
        {L"41fF", {wchar_t{0x41}, wchar_t{0xFF}}},
        {L"4", {wchar_t{0x40}}},  // odd length: the last digit is a high nibble
        {L"414", {wchar_t{0x41}, wchar_t{0x40}}},
        {L"zz", {wchar_t{0}}},  // anything but a hex digit counts as 0
        {L"g1", {wchar_t{0x01}}},
        {L"", {}},
        {L"00", {wchar_t{0}}},
        {L"AbCd", {wchar_t{0xAB}, wchar_t{0xCD}}},
        {L"\u00e91", {wchar_t{0x01}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EncodeHexToByte(c.hex), c.bytes) << ov::foundation::WideToUtf8(c.hex);
    // Round trip through both directions.
    const std::string raw("\x01\x7f\x80\xfe", 4);
    const std::wstring back = EncodeHexToByte(ov::foundation::Utf8ToWide(EncodeToHex(raw)));
    ASSERT_EQ(back.size(), raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i)
        EXPECT_EQ(back[i], static_cast<wchar_t>(static_cast<unsigned char>(raw[i])));
}

TEST(UtilsText, Utf8ConversionAndLengthTable) {
    struct Case {
        std::wstring text;
        std::string utf8;     // up to the first zero character
        unsigned int length;  // of every character
    };
    std::vector<Case> cases = {
        {L"", "", 0},
        {L"abc", "abc", 3},
        {L"na\u00efve", "na\xC3\xAFve", 6},
        {L"\u20ac", "\xE2\x82\xAC", 3},
        // Outside the BMP: one wchar_t here, a surrogate pair where wchar_t has 16 bits.
        {L"\U0001F600", "\xF0\x9F\x98\x80", 4},
        {L"\U0010FFFF", "\xF4\x8F\xBF\xBF", 4},
        // No UTF-8 form: a lone surrogate becomes U+FFFD.
        {std::wstring(1, static_cast<wchar_t>(0xD800)), "\xEF\xBF\xBD", 3},
        {std::wstring(1, static_cast<wchar_t>(0xDC00)) + L"a",
         "\xEF\xBF\xBD"
         "a",
         4},
        // The conversion stops at a zero character; the length counts past it.
        {std::wstring(L"ab\0\u00e9", 4), "ab", 5},
        {std::wstring(L"\0x", 2), "", 2},
    };
    // A value beyond Unicode, which only a 32-bit wchar_t can hold, becomes U+FFFD too.
    if constexpr (sizeof(wchar_t) == 4)
        cases.push_back({std::wstring(1, static_cast<wchar_t>(0x110000)), "\xEF\xBF\xBD", 3});
    for (const Case& c : cases) {
        std::string out = "old";
        ASSERT_EQ(WideCharToMBCS(c.text, out), OV_S_OK);
        EXPECT_EQ(out, c.utf8);
        unsigned int length = 99;
        ASSERT_EQ(WideCharToMBLength(c.text, length), OV_S_OK);
        EXPECT_EQ(length, c.length) << c.utf8;
    }
}

TEST(UtilsText, MatchPatternTable) {
    struct Case {
        const wchar_t* text;
        const wchar_t* pattern;
        bool match;
    };
    const Case cases[] = {
        {L"abc", L"a*c", true},
        {L"abc", L"a?c", true},
        {L"abc", L"*", true},
        {L"abc", L"abc", true},
        {L"", L"*", true},
        {L"", L"", true},
        {L"", L"**", true},
        {L"", L"?", false},
        {L"a", L"", false},
        {L"ab", L"a?c", false},
        {L"abc", L"ab", false},
        {L"ab", L"abc", false},
        {L"ABC", L"abc", false},
        {L"a*c", L"a\\*c", true},
        {L"abc", L"a\\*c", false},
        {L"a?c", L"a\\?c", true},
        {L"abc", L"a\\?c", false},
        {L"a\\c", L"a\\\\c", true},
        {L"a\\c", L"a\\c", false},  // \c is a literal c
        {L"ac", L"a\\c", true},
        {L"", L"\\", true},  // a trailing backslash is ignored
        {L"\\", L"\\", false},
        {L"abc", L"abc\\", true},
        {L"abc\\", L"abc\\", false},
        {L"mississippi", L"m*iss*pi", true},
        {L"mississippi", L"m*iss*ppx", false},
        {L"aaaa", L"*a*a*a*a*", true},
        {L"aaa", L"*a*a*a*a*", false},
        {L"abcabd", L"*abd", true},
        {L"x.dll", L"*.dll", true},
        {L"x.DLL", L"*.dll", false},
        {L"ab", L"??", true},
        {L"ab", L"???", false},
        // '?' takes one wchar_t: a character outside the BMP is two of them on Windows.
        {L"\u00e9\U0001F600", sizeof(wchar_t) == 2 ? L"???" : L"??", true},
        {L"\U0001F600", sizeof(wchar_t) == 2 ? L"?" : L"??", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchPattern(c.text, c.pattern), c.match)
            << "'" << ov::foundation::WideToUtf8(c.text) << "' ~ '"
            << ov::foundation::WideToUtf8(c.pattern) << "'";
}

TEST(UtilsText, MatchPatternLongTextsWithoutBacktracking) {
    // A pattern that makes a backtracking matcher take exponential time.
    const std::wstring text(5000, L'a');
    std::wstring pattern;
    for (int i = 0; i < 40; ++i) pattern += L"*a";
    EXPECT_TRUE(MatchPattern(text, pattern));
    EXPECT_FALSE(MatchPattern(text, pattern + L"b"));
    EXPECT_TRUE(MatchPattern(text + L"b", pattern + L"?"));
    const std::wstring longPattern(5000, L'?');
    EXPECT_TRUE(MatchPattern(text, longPattern));
    EXPECT_FALSE(MatchPattern(text + L"a", longPattern));
}

}  // namespace
