// The registry functions against the system's registry: each test writes its values with
// RegSetValueExW under a key of its own and reads them back through the library.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "foundation/text_convert.h"
#include "ovruntime/utils.h"
#include "platform/utils/registry_key.h"
#include "support/log_capture.h"
#include "utils/registry_read.h"
#include "utils/win32/prefix.h"

namespace {

using OVRuntime::Utils::GetRegistryValue;

// A key of this test process under HKCU or HKLM, removed with everything below it at the end.
class OwnKey {
public:
    explicit OwnKey(HKEY root, REGSAM view = 0) : root_(root), view_(view) {
        path_ = L"Software\\OvruntimeTests\\" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                std::to_wstring(::GetTickCount());
    }
    ~OwnKey() {
        for (const REGSAM view : {REGSAM{KEY_WOW64_64KEY}, REGSAM{KEY_WOW64_32KEY}}) {
            HKEY key = nullptr;
            if (::RegOpenKeyExW(root_, path_.c_str(), 0, KEY_ALL_ACCESS | view, &key) !=
                ERROR_SUCCESS)
                continue;
            ::RegDeleteTreeW(key, nullptr);
            ::RegCloseKey(key);
            ::RegDeleteKeyExW(root_, path_.c_str(), view, 0);
        }
    }
    OwnKey(const OwnKey&) = delete;
    OwnKey& operator=(const OwnKey&) = delete;
    const std::wstring& path() const { return path_; }

    void Set(const std::wstring& name, DWORD type, const void* data, DWORD size,
             REGSAM view = 0) {
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(root_, path_.c_str(), 0, nullptr, 0,
                                    KEY_WRITE | (view ? view : view_), nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(::RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data),
                                   size),
                  ERROR_SUCCESS);
        ::RegCloseKey(key);
    }
    void SetText(const std::wstring& name, DWORD type, const std::wstring& text,
                 REGSAM view = 0) {
        Set(name, type, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), view);
    }

private:
    HKEY root_;
    REGSAM view_;
    std::wstring path_;
};

using Read = ovtest::RegistryRead;
using ovtest::WideBytes;

Read Get(HKEY root, const std::wstring& key, const std::wstring& name, unsigned int capacity = 512,
         bool view64 = false) {
    return ovtest::ReadRegistry(root, key, name, capacity, view64);
}

TEST(UtilsRegistryWin32, EveryValueTypeReadsBackAsWritten) {
    OwnKey own(HKEY_CURRENT_USER);
    struct Case {
        const wchar_t* name;
        DWORD type;
        std::vector<unsigned char> data;
    };
    const std::wstring nul(1, L'\0');
    const Case cases[] = {
        {L"UDID", REG_SZ, WideBytes(L"0123456789abcdef0123456789abcdef01234567" + nul)},
        {L"", REG_SZ, WideBytes(L"default text" + nul)},
        {L"Count", REG_DWORD, {0x2a, 0, 0, 0}},
        {L"Big", REG_QWORD, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
        {L"Blob", REG_BINARY, {0xde, 0xad, 0xbe, 0xef}},
        {L"Empty", REG_BINARY, {}},
        {L"Path", REG_EXPAND_SZ, WideBytes(L"%SYS%\\x" + nul)},
        {L"List", REG_MULTI_SZ, WideBytes(std::wstring(L"a\0bc\0\0", 6))},
        // Outside the Basic Multilingual Plane: a surrogate pair of two 16-bit units.
        {L"Smile \U0001F600", REG_SZ, WideBytes(L"na\u00efve \U0001F600" + nul)},
        {L"None", REG_NONE, {1, 2}},
    };
    for (const Case& c : cases)
        own.Set(c.name, c.type, c.data.data(), static_cast<DWORD>(c.data.size()));
    for (const Case& c : cases) {
        const Read r = Get(HKEY_CURRENT_USER, own.path(), c.name);
        ASSERT_EQ(r.status, OV_S_OK) << ov::WideToUtf8(c.name);
        EXPECT_EQ(r.type, c.type) << ov::WideToUtf8(c.name);
        EXPECT_EQ(r.data, c.data) << ov::WideToUtf8(c.name);
    }
    // Keys and value names compare without case, as the system compares them.
    std::wstring upper = own.path();
    for (wchar_t& ch : upper) ch = static_cast<wchar_t>(std::towupper(ch));
    EXPECT_EQ(Get(HKEY_CURRENT_USER, upper, L"udid").data, cases[0].data);
}

TEST(UtilsRegistryWin32, TextWithoutTerminatorGetsOneWhenThereIsRoom) {
    OwnKey own(HKEY_CURRENT_USER);
    // Two characters of a longer text: the system adds the terminator only when the
    // character after the given bytes is one.
    own.Set(L"NoTerm", REG_SZ, L"ABC", 2 * sizeof(wchar_t));
    std::vector<unsigned char> buf(16, 0xAA);
    unsigned int size = 16, type = 0;
    ASSERT_EQ(GetRegistryValue(HKEY_CURRENT_USER, own.path(), L"NoTerm", buf.data(), size, type,
                               false),
              OV_S_OK);
    EXPECT_EQ(type, REG_SZ);
    ASSERT_EQ(size, 4U);
    EXPECT_EQ(buf[4], 0);
    EXPECT_EQ(buf[5], 0);
    EXPECT_EQ(buf[6], 0xAA);
    // Exactly the value's size: no room, nothing written past it.
    std::vector<unsigned char> exact(5, 0xAA);
    size = 4;
    ASSERT_EQ(GetRegistryValue(HKEY_CURRENT_USER, own.path(), L"NoTerm", exact.data(), size, type,
                               false),
              OV_S_OK);
    EXPECT_EQ(exact[4], 0xAA);
}

TEST(UtilsRegistryWin32, TheSystemsErrorNumbers) {
    ovtest::LogCapture log;
    OwnKey own(HKEY_CURRENT_USER);
    own.SetText(L"UDID", REG_SZ, std::wstring(L"0123456789") + L'\0');

    // A missing key fails without a log line, and the key interface reports the system's 2.
    EXPECT_EQ(Get(HKEY_CURRENT_USER, own.path() + L"\\Nowhere", L"UDID").status, OV_E_FAIL);
    long error = 0;
    EXPECT_FALSE(ov::registry::RegistryKey::Open(HKEY_CURRENT_USER, own.path() + L"\\Nowhere",
                                                 false, &error));
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);

    // Too small a buffer: 234 from the system, a failure that does not report the size.
    std::vector<unsigned char> small(8, 0xAA);
    unsigned int size = 8, type = 77;
    EXPECT_EQ(GetRegistryValue(HKEY_CURRENT_USER, own.path(), L"UDID", small.data(), size, type,
                               false),
              OV_E_FAIL);
    EXPECT_EQ(size, 8U);
    EXPECT_EQ(type, 77U);
    auto r = log.Next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "OVRuntime::Utils::GetRegistryValue");
    EXPECT_EQ(r->text(), "\nregQueryValueEx failed with error 234\n");
    EXPECT_EQ(r->priority(), 3);

    EXPECT_EQ(Get(HKEY_CURRENT_USER, own.path(), L"NoSuchValue").status, OV_E_FAIL);
    r = log.Next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text(), "\nregQueryValueEx failed with error 2\n");

    // The size query of the key interface, and its 234 with the size needed.
    const auto key = ov::registry::RegistryKey::Open(HKEY_CURRENT_USER, own.path());
    ASSERT_TRUE(key);
    size = 0;
    EXPECT_EQ(key->Query(L"UDID", nullptr, size, type), ERROR_SUCCESS);
    EXPECT_EQ(size, 22U);
    size = 4;
    EXPECT_EQ(key->Query(L"UDID", small.data(), size, type), ERROR_MORE_DATA);
    EXPECT_EQ(size, 22U);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(key->Query(L"Missing", small.data(), size, type), ERROR_FILE_NOT_FOUND);
    // A zero inside a name does not cut it short to another one.
    EXPECT_EQ(key->Query(std::wstring(L"UDID\0x", 6), small.data(), size, type),
              ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(ov::registry::RegistryKey::Open(HKEY_CURRENT_USER,
                                                 own.path() + std::wstring(L"\0x", 2)));

    unsigned char one = 0;
    size = 0;
    EXPECT_EQ(GetRegistryValue(HKEY_CURRENT_USER, own.path(), L"UDID", &one, size, type, false),
              OV_E_INVALID_PARAMETER);
    r = log.Next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text(), "Invalid  arguments passed");
}

// HKLM\Software has a 32-bit and a 64-bit view on a 64-bit system; the flag picks the 64-bit
// one. A 32-bit system has one view, which both flags read.
TEST(UtilsRegistryWin32, SixtyFourBitViewFlag) {
    OwnKey own(HKEY_LOCAL_MACHINE);
    own.SetText(L"View", REG_SZ, std::wstring(L"64") + L'\0', KEY_WOW64_64KEY);
    own.SetText(L"View", REG_SZ, std::wstring(L"32") + L'\0', KEY_WOW64_32KEY);
    const Read wide = Get(HKEY_LOCAL_MACHINE, own.path(), L"View", 64, true);
    const Read narrow = Get(HKEY_LOCAL_MACHINE, own.path(), L"View", 64, false);
    ASSERT_EQ(wide.status, OV_S_OK);
    ASSERT_EQ(narrow.status, OV_S_OK);
    EXPECT_EQ(narrow.data, WideBytes(std::wstring(L"32") + L'\0'));
    EXPECT_EQ(wide.data, WideBytes(std::wstring(ovtest::PrefixIsWow64() ? L"64" : L"32") + L'\0'));
}

}  // namespace
