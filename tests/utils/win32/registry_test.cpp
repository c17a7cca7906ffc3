// The registry functions against the system's registry, in what only it can hold or report:
// text of an odd number of bytes, its own error numbers and the two views of HKLM\Software.
// The cases both systems share are in ../registry_test.cpp.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "foundation/text_convert.h"
#include "ovruntime/utils.h"
#include "platform/utils/registry_key.h"
#include "utils/registry_fixture.h"
#include "utils/registry_read.h"
#include "utils/win32/prefix.h"

namespace {

using ovtest::RegistryRead;
using ovtest::TestRegistryKey;
using ovtest::WideBytes;

// Text that ends in half a character: the system stores any byte count, the files cannot.
TEST(UtilsRegistryWin32, OddLengthTextIsTerminatedOrNeedsMore) {
    TestRegistryKey own(HKEY_CURRENT_USER);
    own.Set(L"Odd", REG_SZ, "A\0B", 3);      // ends in half a character
    own.Set(L"OddZero", REG_SZ, "AB\0", 3);  // its zero byte is half a character
    own.Set(L"ListOdd", REG_MULTI_SZ, "a\0\0", 3);
    ovtest::ExpectTextReads(
        own.root(), own.path(),
        {
            {L"Odd", 3, OV_E_BUFFER_TOO_SMALL, 6, {}},
            {L"Odd", 4, OV_E_BUFFER_TOO_SMALL, 6, {}},  // a zero byte at offset 3 ends nothing
            {L"Odd", 6, OV_S_OK, 3, L"AB"},
            {L"OddZero", 3, OV_E_BUFFER_TOO_SMALL, 4, {}},
            {L"OddZero", 4, OV_S_OK, 3, std::wstring(1, static_cast<wchar_t>(0x4241))},
            {L"ListOdd", 4, OV_E_BUFFER_TOO_SMALL, 6, {}},
            {L"ListOdd", 6, OV_S_OK, 3, std::wstring(L"a\0", 2)},
        });
}

// The key interface passes the system's own numbers on; they mean the library's conditions.
TEST(UtilsRegistryWin32, TheSystemsErrorNumbers) {
    TestRegistryKey own(HKEY_CURRENT_USER);
    own.SetText(L"UDID", REG_SZ, std::wstring(L"0123456789") + L'\0');

    std::error_code error;
    EXPECT_FALSE(ov::platform::RegistryKey::Open(HKEY_CURRENT_USER, own.path() + L"\\Nowhere",
                                                 false, &error));
    EXPECT_EQ(error, std::error_code(ERROR_FILE_NOT_FOUND, std::system_category()));

    const auto key = ov::platform::RegistryKey::Open(HKEY_CURRENT_USER, own.path());
    ASSERT_TRUE(key);
    std::vector<unsigned char> small(8, 0xAA);
    unsigned int size = 0, type = 0;
    EXPECT_FALSE(key->Query(L"UDID", nullptr, size, type));
    EXPECT_EQ(size, 22U);
    size = 4;
    const std::error_code more = key->Query(L"UDID", small.data(), size, type);
    EXPECT_EQ(more.value(), ERROR_MORE_DATA);
    EXPECT_TRUE(ov::platform::Means(more, ov::platform::errc::buffer_too_small));
    EXPECT_EQ(size, 22U);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(key->Query(L"Missing", small.data(), size, type).value(), ERROR_FILE_NOT_FOUND);
    // A zero inside a name does not cut it short to another one.
    EXPECT_EQ(key->Query(std::wstring(L"UDID\0x", 6), small.data(), size, type).value(),
              ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(
        ov::platform::RegistryKey::Open(HKEY_CURRENT_USER, own.path() + std::wstring(L"\0x", 2)));
}

// One text value written into one view of HKLM\Software.
void SetInView(const TestRegistryKey& own, REGSAM view, const std::wstring& text) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(own.root(), own.path().c_str(), 0, nullptr, 0, KEY_WRITE | view,
                                nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(::RegSetValueExW(key, L"View", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                               static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
}

// HKLM\Software has a 32-bit and a 64-bit view on a 64-bit system; the flag picks the 64-bit
// one. A 32-bit system has one view, which both flags read.
TEST(UtilsRegistryWin32, SixtyFourBitViewFlag) {
    TestRegistryKey own(HKEY_LOCAL_MACHINE);
    SetInView(own, KEY_WOW64_64KEY, L"64");
    SetInView(own, KEY_WOW64_32KEY, L"32");
    const RegistryRead wide = ovtest::ReadRegistry(own.root(), own.path(), L"View", 64, true);
    const RegistryRead narrow = ovtest::ReadRegistry(own.root(), own.path(), L"View", 64, false);
    ASSERT_EQ(wide.status, OV_S_OK);
    ASSERT_EQ(narrow.status, OV_S_OK);
    EXPECT_EQ(narrow.data, WideBytes(std::wstring(L"32") + L'\0'));
    EXPECT_EQ(wide.data, WideBytes(std::wstring(ovtest::PrefixIsWow64() ? L"64" : L"32") + L'\0'));
}

}  // namespace
