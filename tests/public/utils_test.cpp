// The general utilities through the public header: files, paths, text and the registry (on
// Linux a hive file of the test's own, under Wine the prefix's registry).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ovruntime/utils.h"
// The C header beside the C++ one takes its status codes from status.h.
#ifndef OV_C_NO_STATUS_CODES
#define OV_C_NO_STATUS_CODES
#endif
#include "ovruntime/ovruntime.h"

namespace {

using namespace OVRuntime::Utils;

#ifdef _WIN32
constexpr wchar_t kSep = L'\\';
#else
constexpr wchar_t kSep = L'/';
#endif

std::string Narrow(const std::wstring& w) {
    return std::string(w.begin(), w.end());  // the tests' paths are ASCII
}

TEST(PublicUtils, FileSizeAndText) {
#ifdef _WIN32
    const std::wstring folder = L"Z:\\tmp";
#else
    const std::wstring folder = L"/tmp";
#endif
    const std::wstring path = ConcatenatePath(
        folder, L"ovpublic-utils-" + std::to_wstring(std::rand()) + L".txt", std::wstring(1, kSep));
    {
        std::ofstream f(Narrow(path), std::ios::binary);
        f << "one\r\ntwo\rthree";
    }
    EXPECT_EQ(GetFileSize(path), 14);
    unsigned int size = 0;
    EXPECT_EQ(GetFileTextContent(path, nullptr, size), OV_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 14U);
    char text[32] = {};
    size = sizeof text;
    ASSERT_EQ(GetFileTextContent(path, text, size), OV_S_OK);
    EXPECT_EQ(std::string(text, size), "one\ntwo\rthree") << "CR LF reads as LF";
    std::remove(Narrow(path).c_str());
    EXPECT_EQ(GetFileSize(path), -1);
    size = sizeof text;
    EXPECT_EQ(GetFileTextContent(path, text, size), OV_E_FILE_NOT_FOUND);
    EXPECT_FALSE(GetProgramDataPath().empty());
}

TEST(PublicUtils, PathsAndNames) {
    const std::wstring sep(1, kSep);
    struct Case {
        std::wstring first, second, joined;
    };
    for (const Case& c :
         {Case{L"a", L"b", L"a" + sep + L"b"}, Case{L"a" + sep, L"b", L"a" + sep + L"b"},
          Case{L"", L"b", L"b"}, Case{L"a", L"", L"a"}, Case{L"a", L"b" + sep, L"a" + sep + L"b"}})
        EXPECT_EQ(ConcatenatePath(c.first, c.second, sep), c.joined);

    wchar_t name[4] = {};
    const std::wstring path = L"dir" + sep + L"file.txt";
    EXPECT_EQ(GetFileNameFromPath(path.c_str(), name, 4), OV_S_OK);
    EXPECT_EQ(std::wstring(name), L"fil") << "cut to the capacity";
    EXPECT_EQ(GetFileNameFromPath(nullptr, name, 4), OV_E_INVALID_PARAMETER);
    std::vector<std::wstring> names;
    EXPECT_EQ(GetFileNamesFromPaths({path, L"x" + sep + std::wstring(300, L'n'), L"plain"}, names),
              OV_S_OK);
    ASSERT_EQ(names.size(), 3U);
    EXPECT_EQ(names[0], L"file.txt");
    EXPECT_EQ(names[1].size(), 259U);
    EXPECT_EQ(names[2], L"plain");

    std::wstring appData;
    EXPECT_TRUE(GetAllUsersAppDataPath(appData));
    EXPECT_FALSE(appData.empty());
    const std::wstring windows = GetWindowsDirectoryPath();
    EXPECT_FALSE(windows.empty());
    EXPECT_TRUE(IsProcessFromSysWOW64Dir(windows + sep + L"SysWOW64" + sep + L"x.exe"));
    EXPECT_FALSE(IsProcessFromSysWOW64Dir(windows + sep + L"x.exe"));
}

TEST(PublicUtils, TextAndPatterns) {
    EXPECT_EQ(EncodeToHex(std::string("\x00\x7f\xff", 3)), "007fff");
    EXPECT_EQ(EncodeHexToByte(L"41ff0"), std::wstring(L"A\xff") + L'\0');
    std::string utf8;
    EXPECT_EQ(WideCharToMBCS(std::wstring(L"a\u00e9") + L'\0' + L"b", utf8), OV_S_OK);
    EXPECT_EQ(utf8, "a\xc3\xa9") << "up to the first zero";
    unsigned int length = 0;
    EXPECT_EQ(WideCharToMBLength(L"a\u00e9\u20ac", length), OV_S_OK);
    EXPECT_EQ(length, 6U);
    struct Case {
        const wchar_t* text;
        const wchar_t* pattern;
        bool match;
    };
    for (const Case& c :
         {Case{L"abc", L"a*", true}, Case{L"abc", L"a?c", true}, Case{L"abc", L"a?", false},
          Case{L"a*c", L"a\\*c", true}, Case{L"abc", L"a\\*c", false}, Case{L"", L"*", true}})
        EXPECT_EQ(MatchPattern(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
}

// The conversion the inline forms take the library's UTF-8 results through.
TEST(PublicUtils, Utf8ToWideAsTheLibraryConverts) {
    struct Case {
        std::string utf8;
        std::wstring wide;
    };
    const std::wstring astral = sizeof(wchar_t) == 2
                                    ? std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}
                                    : std::wstring{wchar_t(0x1F600)};
    for (const Case& c : {Case{"a\xc3\xa9", L"a\u00e9"}, Case{"\xf0\x9f\x98\x80", astral},
                          Case{std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
                          Case{"\xe2\x82", L"\ufffd"}, Case{"\xc0\xafx", L"\ufffd\ufffdx"},
                          Case{"\xed\xa0\x80", L"\ufffd\ufffd\ufffd"}, Case{"", L""}}) {
        std::vector<wchar_t> buf(8);
        std::size_t len = 0;
        ASSERT_EQ(ov_utils_from_utf8_w(c.utf8.data(), c.utf8.size(), buf.data(), buf.size(), &len),
                  OV_S_OK);
        EXPECT_EQ(std::wstring(buf.data(), len), c.wide) << c.utf8;
        EXPECT_EQ(buf[len], L'\0');
    }
    wchar_t small[2] = {};
    std::size_t len = 0;
    EXPECT_EQ(ov_utils_from_utf8_w("abc", 3, small, 2, &len), OV_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, 3U);
    EXPECT_EQ(ov_utils_from_utf8_w(nullptr, 1, small, 2, &len), OV_E_INVALID_PARAMETER);
}

// What the address helpers' C functions refuse (the helpers themselves: tests/utils).
TEST(PublicUtils, AddressFunctionsRefuseWhatIsNoAddress) {
    const std::uint8_t v4[4] = {169, 254, 1, 2};
    const std::uint8_t v6[16] = {0xfe, 0x80};
    std::int32_t result = -1;
    EXPECT_EQ(ov_utils_cidr_match(OV_CIDR_ANY, v4, 4, v6, 16, 0, &result), OV_S_OK);
    EXPECT_EQ(result, 0) << "two families";
    EXPECT_EQ(ov_utils_cidr_match(OV_CIDR_V4, v4, 4, v6, 16, 0, &result), OV_S_OK);
    EXPECT_EQ(result, 1) << "prefix 0 under the IPv4 rule";
    EXPECT_EQ(ov_utils_cidr_match(5, v4, 4, v4, 4, 8, &result), OV_E_INVALID_PARAMETER);
    EXPECT_EQ(ov_utils_cidr_match(OV_CIDR_ANY, v4, 3, v4, 4, 8, &result), OV_E_INVALID_PARAMETER);
    EXPECT_EQ(ov_utils_cidr_match(OV_CIDR_ANY, v6, 16, nullptr, 16, 8, &result),
              OV_E_INVALID_PARAMETER);
    EXPECT_EQ(ov_utils_cidr_match(OV_CIDR_ANY, v4, 4, v4, 4, 8, nullptr), OV_E_INVALID_PARAMETER);
    EXPECT_EQ(ov_utils_link_local_ipv4(v4, &result), OV_S_OK);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(ov_utils_link_local_ipv4(nullptr, &result), OV_E_INVALID_PARAMETER);
    std::uint8_t mask[16] = {7};
    std::int32_t written = -1;
    EXPECT_EQ(ov_utils_ipv6_mask(128, mask, &written), OV_S_OK);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(mask[0], 7) << "left as it was";
    EXPECT_EQ(ov_utils_ipv6_mask(4, mask, &written), OV_S_OK);
    EXPECT_EQ(written, 1);
    EXPECT_EQ(mask[0], 0xf0);
    EXPECT_EQ(ov_utils_ipv6_mask(4, nullptr, &written), OV_E_INVALID_PARAMETER);
}

TEST(PublicUtils, RegistryValue) {
#ifdef _WIN32
    const std::wstring key = L"Software\\Microsoft\\Windows NT\\CurrentVersion";
    const std::wstring value = L"CurrentVersion";
#else
    char folder[] = "/tmp/ovpublic-hive-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string dir = folder;
    {
        std::ofstream f(dir + "/HKLM.reg");
        f << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\OvPublic]\n"
             "\"Text\"=\"6.1\"\n\"Count\"=dword:0000002a\n";
    }
    ::setenv("OVRUNTIME_REGISTRY_DIR", dir.c_str(), 1);
    const std::wstring key = L"Software\\OvPublic";
    const std::wstring value = L"Text";
    unsigned char number[4] = {};
    unsigned int numberSize = 4, numberType = 0;
    ASSERT_EQ(
        GetRegistryValue(HKEY_LOCAL_MACHINE, key, L"Count", number, numberSize, numberType, false),
        OV_S_OK);
    EXPECT_EQ(numberType, REG_DWORD);
    EXPECT_EQ(number[0], 0x2a);
#endif
    unsigned char data[64] = {};
    unsigned int size = sizeof data, type = 0;
    ASSERT_EQ(GetRegistryValue(HKEY_LOCAL_MACHINE, key, value, data, size, type, false), OV_S_OK);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(data)), L"6.1");
    size = 0;
    EXPECT_EQ(GetRegistryValue(HKEY_LOCAL_MACHINE, key, value, data, size, type, false),
              OV_E_INVALID_PARAMETER);
    size = sizeof data;
    EXPECT_NE(GetRegistryValue(HKEY_LOCAL_MACHINE, key, L"Missing", data, size, type, false),
              OV_S_OK);
#ifndef _WIN32
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
#endif
}

}  // namespace
