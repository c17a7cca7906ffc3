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

    void Set(const std::wstring& name, DWORD type, const void* data, DWORD size, REGSAM view = 0) {
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(root_, path_.c_str(), 0, nullptr, 0,
                                    KEY_WRITE | (view ? view : view_), nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(
            ::RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size),
            ERROR_SUCCESS);
        ::RegCloseKey(key);
    }
    void SetText(const std::wstring& name, DWORD type, const std::wstring& text, REGSAM view = 0) {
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

// Text comes back terminated within the capacity, with the value's own byte count, or the call
// fails with the bytes a terminated copy takes: values without a terminator, of an odd length,
// empty, or a list without its end.
TEST(UtilsRegistryWin32, TextIsTerminatedWithinTheCapacityOrNeedsMore) {
    OwnKey own(HKEY_CURRENT_USER);
    // The system stores one more character when the one after the given bytes is a zero
    // (taking it as a forgotten terminator), so each of these is followed by another one.
    own.Set(L"NoTerm", REG_SZ, L"ABC", 4);     // two characters of a longer text
    own.Set(L"Odd", REG_SZ, "A\0B\1\1", 3);    // ends in half a character
    own.Set(L"OddZero", REG_SZ, "AB\0\1", 3);  // its zero byte is half a character
    own.Set(L"Path", REG_EXPAND_SZ, L"%P%X", 6);
    own.Set(L"Empty", REG_SZ, "", 0);
    own.Set(L"ListNoEnd", REG_MULTI_SZ, L"aX", 2);
    own.Set(L"ListOneEnd", REG_MULTI_SZ, L"a\0X", 4);
    own.Set(L"ListOdd", REG_MULTI_SZ, "a\0\0\1", 3);
    own.SetText(L"UDID", REG_SZ, std::wstring(L"0123456789") + L'\0');
    struct Case {
        const wchar_t* name;
        unsigned int capacity;
        OV_STATUSCODE status;
        unsigned int size;  // on success the value's byte count, else the bytes needed
        std::wstring text;  // what a reader finds, on success
    };
    const Case cases[] = {
        {L"NoTerm", 16, OV_S_OK, 4, L"AB"},
        {L"NoTerm", 6, OV_S_OK, 4, L"AB"},
        {L"NoTerm", 4, OV_E_BUFFER_TOO_SMALL, 6, {}},  // exactly fills the buffer
        {L"NoTerm", 5, OV_E_BUFFER_TOO_SMALL, 6, {}},
        {L"Odd", 3, OV_E_BUFFER_TOO_SMALL, 6, {}},
        {L"Odd", 4, OV_E_BUFFER_TOO_SMALL, 6, {}},  // a zero byte at offset 3 ends nothing
        {L"Odd", 6, OV_S_OK, 3, L"AB"},
        {L"OddZero", 3, OV_E_BUFFER_TOO_SMALL, 4, {}},
        {L"OddZero", 4, OV_S_OK, 3, std::wstring(1, static_cast<wchar_t>(0x4241))},
        {L"Path", 6, OV_E_BUFFER_TOO_SMALL, 8, {}},
        {L"Path", 8, OV_S_OK, 6, L"%P%"},
        {L"Empty", 1, OV_E_BUFFER_TOO_SMALL, 2, {}},
        {L"Empty", 2, OV_S_OK, 0, L""},
        {L"ListNoEnd", 4, OV_E_BUFFER_TOO_SMALL, 6, {}},
        {L"ListNoEnd", 6, OV_S_OK, 2, std::wstring(L"a\0", 2)},
        {L"ListOneEnd", 4, OV_E_BUFFER_TOO_SMALL, 6, {}},
        {L"ListOneEnd", 6, OV_S_OK, 4, std::wstring(L"a\0", 2)},
        {L"ListOdd", 4, OV_E_BUFFER_TOO_SMALL, 6, {}},
        {L"ListOdd", 6, OV_S_OK, 3, std::wstring(L"a\0", 2)},
        {L"UDID", 22, OV_S_OK, 22, L"0123456789"},  // fills it, its own terminator included
    };
    for (const Case& c : cases) {
        const std::string what = ov::WideToUtf8(c.name) + " in " + std::to_string(c.capacity);
        const Read r = Get(HKEY_CURRENT_USER, own.path(), c.name, c.capacity);
        ASSERT_EQ(r.status, c.status) << what;
        EXPECT_EQ(r.size, c.size) << what;
        if (r.status != OV_S_OK) continue;
        EXPECT_EQ(ovtest::TextUpToTerminator(r.buffer, r.type == REG_MULTI_SZ), c.text) << what;
    }
}

TEST(UtilsRegistryWin32, TheSystemsErrorNumbers) {
    ovtest::LogCapture log;
    OwnKey own(HKEY_CURRENT_USER);
    own.SetText(L"UDID", REG_SZ, std::wstring(L"0123456789") + L'\0');

    // A missing key fails without a log line, and the key interface reports the system's 2.
    EXPECT_EQ(Get(HKEY_CURRENT_USER, own.path() + L"\\Nowhere", L"UDID").status, OV_E_FAIL);
    std::error_code error;
    EXPECT_FALSE(ov::registry::RegistryKey::Open(HKEY_CURRENT_USER, own.path() + L"\\Nowhere",
                                                 false, &error));
    EXPECT_EQ(error, std::error_code(ERROR_FILE_NOT_FOUND, std::system_category()));
    EXPECT_TRUE(ov::Means(error, ov::errc::not_found));

    // Too small a buffer: 234 from the system, a failure that does not report the size.
    std::vector<unsigned char> small(8, 0xAA);
    unsigned int size = 8, type = 77;
    EXPECT_EQ(
        GetRegistryValue(HKEY_CURRENT_USER, own.path(), L"UDID", small.data(), size, type, false),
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
    EXPECT_FALSE(key->Query(L"UDID", nullptr, size, type));
    EXPECT_EQ(size, 22U);
    size = 4;
    const std::error_code more = key->Query(L"UDID", small.data(), size, type);
    EXPECT_EQ(more.value(), ERROR_MORE_DATA);
    EXPECT_TRUE(ov::Means(more, ov::errc::buffer_too_small));
    EXPECT_EQ(size, 22U);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(key->Query(L"Missing", small.data(), size, type).value(), ERROR_FILE_NOT_FOUND);
    // A zero inside a name does not cut it short to another one.
    EXPECT_EQ(key->Query(std::wstring(L"UDID\0x", 6), small.data(), size, type).value(),
              ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(
        ov::registry::RegistryKey::Open(HKEY_CURRENT_USER, own.path() + std::wstring(L"\0x", 2)));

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
