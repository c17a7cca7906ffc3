#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/settings.h"
#include "foundation/text_convert.h"

namespace {

TEST(TextConvert, Utf8ToWide) {
    struct Case {
        std::string utf8;
        std::wstring wide;
    };
    const Case cases[] = {
        {"", L""},
        {"plain", L"plain"},
        {"\xC3\xA9t\xC3\xA9", L"\u00E9t\u00E9"},
        {"\xE2\x82\xAC", L"\u20AC"},
        {"\xF0\x9F\x98\x80", L"\U0001F600"},  // outside the Basic Multilingual Plane
        {"\xF4\x8F\xBF\xBF", L"\U0010FFFF"},
        {"\xFF", L"\uFFFD"},
        {"a\x80z", L"a\uFFFDz"},
        {"\xC0\xAF", L"\uFFFD\uFFFD"},          // overlong
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xE2\x82", L"\uFFFD"},                // truncated at the end: one replacement
        {"\xE2\x82x", L"\uFFFDx"},
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(ov::Utf8ToWide(c.utf8), c.wide) << c.utf8;
}

TEST(TextConvert, WideToUtf8) {
    EXPECT_EQ(ov::WideToUtf8(L"\u00E9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(ov::WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(ov::WideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), "\xEF\xBF\xBD");
    // Every scalar value survives the round trip.
    for (char32_t cp = 0; cp <= 0x10FFFF; cp += (cp < 0x800 ? 1 : 97)) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const std::wstring w(1, static_cast<wchar_t>(cp));
        ASSERT_EQ(ov::Utf8ToWide(ov::WideToUtf8(w)), w) << static_cast<unsigned>(cp);
    }
}

TEST(Settings, DefaultUnlessTheEnvironmentSays) {
    ::unsetenv("OVRUNTIME_REGISTRY_DIR");
    EXPECT_EQ(ov::Setting(ov::SettingId::RegistryDir), "/etc/ovruntime/registry");
    ::setenv("OVRUNTIME_REGISTRY_DIR", "/tmp/hives", 1);
    EXPECT_EQ(ov::Setting(ov::SettingId::RegistryDir), "/tmp/hives");
    ::setenv("OVRUNTIME_REGISTRY_DIR", "", 1);
    EXPECT_EQ(ov::Setting(ov::SettingId::RegistryDir), "");
    for (const ov::SettingInfo& s : ov::AllSettings())
        EXPECT_EQ(std::string(s.name).rfind("OVRUNTIME_", 0), 0u) << s.name;
}

}  // namespace
