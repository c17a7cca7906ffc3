#include <gtest/gtest.h>

#include "foundation/settings.h"
#include "foundation/text_convert.h"
#include "support/env.h"

namespace {

TEST(TextConvert, Utf8ToWide) {
    struct Case {
        std::string utf8;
        std::wstring wide;
    };
    const Case cases[] = {
        {"", std::wstring()},
        {"plain", L"plain"},
        {"\xC3\xA9t\xC3\xA9", L"\u00E9t\u00E9"},
        {"\xE2\x82\xAC", L"\u20AC"},
        {"\xF0\x9F\x98\x80", L"\U0001F600"},  // outside the Basic Multilingual Plane
        {"\xF4\x8F\xBF\xBF", L"\U0010FFFF"},
        {"\xFF", L"\uFFFD"},
        {"a\x80z", L"a\uFFFDz"},
        {"\xC0\xAF", L"\uFFFD\uFFFD"},                      // overlong
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xE2\x82", L"\uFFFD"},                            // truncated at the end: one replacement
        {"\xE2\x82x", L"\uFFFDx"},
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(ov::foundation::Utf8ToWide(c.utf8), c.wide) << c.utf8;
}

// The wide form of one code point in this platform's wchar_t: a surrogate pair where wchar_t
// is 16 bits wide and the point lies above U+FFFF.
std::wstring WideOf(char32_t cp) {
    if (sizeof(wchar_t) == 2 && cp > 0xFFFF) {
        cp -= 0x10000;
        return {static_cast<wchar_t>(0xD800 + (cp >> 10)),
                static_cast<wchar_t>(0xDC00 + (cp & 0x3FF))};
    }
    return std::wstring(1, static_cast<wchar_t>(cp));
}

TEST(TextConvert, WideToUtf8) {
    const std::wstring hi(1, static_cast<wchar_t>(0xD83D)), lo(1, static_cast<wchar_t>(0xDE00));
    const std::string bad = "\xEF\xBF\xBD";  // U+FFFD
    struct Case {
        std::wstring wide;
        std::string utf16;  // where wchar_t holds UTF-16
        std::string utf32;  // where it holds UTF-32: every surrogate unit is ill-formed
    };
    const Case cases[] = {
        {std::wstring(), "", ""},
        {L"\u00E9\U0001F600", "\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},
        {WideOf(0x10FFFF), "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {hi, bad, bad},                     // lone high surrogate
        {lo, bad, bad},                     // lone low surrogate
        {hi + L"x", bad + "x", bad + "x"},  // high surrogate not followed by a low one
        {lo + hi, bad + bad, bad + bad},    // the pair in the wrong order
        {hi + hi + lo, bad + "\xF0\x9F\x98\x80", bad + bad + bad},  // the second high one pairs
        {std::wstring(L"a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ov::foundation::WideToUtf8(c.wide), sizeof(wchar_t) == 2 ? c.utf16 : c.utf32)
            << c.utf16;
    }
    if (sizeof(wchar_t) == 4) {
        EXPECT_EQ(ov::foundation::WideToUtf8(WideOf(0x110000)), "\xEF\xBF\xBD");
    }
    // Every scalar value survives the round trip, in as many wide units as the platform needs.
    for (char32_t cp = 0; cp <= 0x10FFFF; cp += (cp < 0x800 ? 1 : 97)) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const std::wstring w = WideOf(cp);
        const std::string u = ov::foundation::WideToUtf8(w);
        ASSERT_EQ(u.size(), cp < 0x80      ? 1u
                            : cp < 0x800   ? 2u
                            : cp < 0x10000 ? 3u
                                           : 4u)
            << static_cast<unsigned>(cp);
        ASSERT_EQ(ov::foundation::Utf8ToWide(u), w) << static_cast<unsigned>(cp);
    }
}

TEST(Settings, DefaultUnlessTheEnvironmentSays) {
    ovtest::ScopedEnv dir("OVRUNTIME_REGISTRY_DIR", std::nullopt);
    EXPECT_EQ(ov::foundation::Setting(ov::foundation::SettingId::RegistryDir),
              "/etc/ovruntime/registry");
    dir.Set("/tmp/hives");
    EXPECT_EQ(ov::foundation::Setting(ov::foundation::SettingId::RegistryDir), "/tmp/hives");
    dir.Set("");
    EXPECT_EQ(ov::foundation::Setting(ov::foundation::SettingId::RegistryDir), "");
    for (const ov::foundation::SettingInfo& s : ov::foundation::AllSettings())
        EXPECT_EQ(std::string(s.name).rfind("OVRUNTIME_", 0), 0u) << s.name;
}

}  // namespace
