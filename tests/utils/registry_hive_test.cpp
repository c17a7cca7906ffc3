// The ".reg" parser on its own, on every platform: each malformed line is skipped and logged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/utils/registry_hive.h"
#include "support/log_capture.h"

namespace {

TEST(UtilsRegistryHive, EachMalformedLineIsLoggedOnce) {
    ovtest::LogCapture log;
    const std::string head = "Windows Registry Editor Version 5.00\n\n[HKLM\\Software\\K]\n";
    const char* lines[] = {
        "[HKLM\\Software\\Bad",
        "[HKEY_NOWHERE\\X]",
        "[HKLM\\A\\\\B]",
        "[HKLM\\A\\]",
        "[HKLM\\A] x",
        "\"Unclosed=\"x\"",
        "\"NoQuoteEnd\"=\"abc",
        "\"Name",
        "\"D\"=dword:123456789",
        "\"D\"=dword:",
        "\"D\"=dword:xyz",
        "\"H\"=hex:0g,11",
        "\"H\"=hex:123",
        "\"H\"=hex:01,,02",
        "\"H\"=hex(zz):00",
        "\"H\"=hex(2)00",
        "\"H\"=hex(123456789):00",
        "\"H\"=hex(2:00",
        "\"T\"=hex(2):41,00,42",
        "\"U\"=qword:1",
        "\"N\" \"x\"",
        "garbage line",
        "\"S\"=\"x\" junk",
        "\"L\"=hex:01,\\",
        "@=",
        "@",
        "\"E\"=",
    };
    for (const char* line : lines) {
        ov::platform::Hive hive;
        ASSERT_TRUE(hive.Parse(head + line + "\n\"ok\"=dword:1\n", "case.reg"));
        auto r = log.Next();
        ASSERT_TRUE(r) << line;
        EXPECT_THAT(r->text(), ::testing::StartsWith("case.reg line 4: ")) << line;
        EXPECT_FALSE(log.Next(std::chrono::milliseconds(20))) << "more than one record: " << line;
        const ov::platform::Key* key = hive.Find(HKEY_LOCAL_MACHINE, L"Software\\K");
        ASSERT_NE(key, nullptr) << line;
        // Nothing of the bad line is kept; what follows still counts, unless a bad key line
        // took its place as the current key or the bad line continued into it.
        const std::string text(line);
        const bool swallowsNext = text[0] == '[' || text.back() == '\\';
        EXPECT_EQ(key->values.size(), swallowsNext ? 0U : 1U) << line;
    }
}

// Keys and value names compare without case, beyond ASCII too; text outside the Basic
// Multilingual Plane comes back whole in this platform's wchar_t.
TEST(UtilsRegistryHive, NamesFoldAndTextKeepsItsCharacters) {
    ov::platform::Hive hive;
    ASSERT_TRUE(
        hive.Parse("Windows Registry Editor Version 5.00\n[HKLM\\Software\\\xC3\xA9t\xC3\xA9]\n"
                   "\"N\xC3\xA4me\"=hex(1):3d,d8,00,de,00,00\n",
                   "case.reg"));
    const ov::platform::Key* key = hive.Find(HKEY_LOCAL_MACHINE, L"SOFTWARE\\\u00c9T\u00c9");
    ASSERT_NE(key, nullptr);
    const auto it = key->values.find(ov::platform::FoldedName(L"n\u00c4ME"));
    ASSERT_NE(it, key->values.end());
    const std::wstring smile = std::wstring(L"\U0001F600") + L'\0';
    EXPECT_EQ(it->second.data, std::string(reinterpret_cast<const char*>(smile.data()),
                                           smile.size() * sizeof(wchar_t)));
}

}  // namespace
