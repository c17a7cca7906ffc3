// The registry functions on both systems: each test writes its values into a key of its own
// (registry files on Linux, the system's registry on Windows) and reads them back through the
// library.
#include <gtest/gtest.h>

#include <cwctype>
#include <string>
#include <vector>

#include "foundation/text_convert.h"
#include "ovruntime/utils.h"
#include "platform/utils/registry_key.h"
#include "support/log_capture.h"
#include "utils/registry_fixture.h"
#include "utils/registry_read.h"

namespace {

using OVRuntime::Utils::GetRegistryValue;
using ovtest::RegistryRead;
using ovtest::TestRegistryKey;
using ovtest::WideBytes;

constexpr unsigned int W = sizeof(wchar_t);

RegistryRead Get(const TestRegistryKey& own, const std::wstring& name,
                 unsigned int capacity = 512) {
    return ovtest::ReadRegistry(own.root(), own.path(), name, capacity);
}

TEST(UtilsRegistry, EveryValueTypeReadsBackAsWritten) {
    TestRegistryKey own(HKEY_CURRENT_USER);
    const std::wstring nul(1, L'\0');
    const std::vector<ovtest::ValueCase> cases = {
        {L"UDID", REG_SZ, WideBytes(L"0123456789abcdef0123456789abcdef01234567" + nul)},
        {L"", REG_SZ, WideBytes(L"default text" + nul)},
        {L"Count", REG_DWORD, {0x2a, 0, 0, 0}},
        {L"Big", REG_QWORD, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
        {L"Blob", REG_BINARY, {0xde, 0xad, 0xbe, 0xef}},
        {L"Empty", REG_BINARY, {}},
        {L"Path", REG_EXPAND_SZ, WideBytes(L"%SYS%\\x" + nul)},
        {L"List", REG_MULTI_SZ, WideBytes(std::wstring(L"a\0bc\0\0", 6))},
        // Outside the Basic Multilingual Plane: a surrogate pair of two 16-bit units on
        // Windows, and in the files.
        {L"Smile \U0001F600", REG_SZ, WideBytes(L"na\u00efve \U0001F600" + nul)},
        {L"None", REG_NONE, {1, 2}},
    };
    for (const ovtest::ValueCase& c : cases)
        own.Set(c.name, c.type, c.data.data(), static_cast<unsigned int>(c.data.size()));
    ovtest::ExpectValues(own.root(), own.path(), cases);
    // Keys and value names compare without case, as the system compares them.
    std::wstring upper = own.path();
    for (wchar_t& ch : upper) ch = static_cast<wchar_t>(std::towupper(ch));
    EXPECT_EQ(ovtest::ReadRegistry(own.root(), upper, L"udid").data, cases[0].data);
}

// Text comes back terminated within the capacity, with the value's own byte count, or the call
// fails with the bytes a terminated copy takes; other values fill the buffer exactly.
TEST(UtilsRegistry, TextIsTerminatedWithinTheCapacityOrNeedsMore) {
    TestRegistryKey own(HKEY_CURRENT_USER);
    own.SetText(L"NoTerm", REG_SZ, L"AB");
    own.SetText(L"Path", REG_EXPAND_SZ, L"%P%");
    own.SetText(L"Empty", REG_SZ, L"");
    own.SetText(L"ListNoEnd", REG_MULTI_SZ, L"a");
    own.SetText(L"ListOneEnd", REG_MULTI_SZ, std::wstring(L"a\0", 2));
    own.SetText(L"EmptyList", REG_MULTI_SZ, L"");
    own.SetText(L"List", REG_MULTI_SZ, std::wstring(L"a\0bc\0\0", 6));
    own.SetText(L"UDID", REG_SZ, std::wstring(L"0123456789") + L'\0');
    const unsigned char blob[] = {0xde, 0xad, 0xbe, 0xef};
    own.Set(L"Blob", REG_BINARY, blob, sizeof blob);
    ovtest::ExpectTextReads(
        own.root(), own.path(),
        {
            {L"NoTerm", 64, OV_S_OK, 2 * W, L"AB"},
            {L"NoTerm", 3 * W, OV_S_OK, 2 * W, L"AB"},
            {L"NoTerm", 2 * W, OV_E_BUFFER_TOO_SMALL, 3 * W, {}},  // exactly fills the buffer
            {L"NoTerm", 2 * W + W / 2, OV_E_BUFFER_TOO_SMALL, 3 * W, {}},
            {L"Path", 3 * W, OV_E_BUFFER_TOO_SMALL, 4 * W, {}},
            {L"Path", 4 * W, OV_S_OK, 3 * W, L"%P%"},
            {L"Empty", 1, OV_E_BUFFER_TOO_SMALL, W, {}},
            {L"Empty", W, OV_S_OK, 0, L""},
            {L"ListNoEnd", 2 * W, OV_E_BUFFER_TOO_SMALL, 3 * W, {}},
            {L"ListNoEnd", 3 * W, OV_S_OK, W, std::wstring(L"a\0", 2)},
            {L"ListOneEnd", 2 * W, OV_E_BUFFER_TOO_SMALL, 3 * W, {}},
            {L"ListOneEnd", 3 * W, OV_S_OK, 2 * W, std::wstring(L"a\0", 2)},
            {L"EmptyList", W, OV_S_OK, 0, L""},
            {L"List", 6 * W, OV_S_OK, 6 * W, std::wstring(L"a\0bc\0", 5)},
            {L"UDID", 11 * W, OV_S_OK, 11 * W, L"0123456789"},  // fills it, its own terminator
        });
    EXPECT_EQ(Get(own, L"Blob", sizeof blob).status, OV_S_OK);
}

TEST(UtilsRegistry, FailuresAndTheirLogLines) {
    ovtest::LogCapture log;
    TestRegistryKey own(HKEY_CURRENT_USER);
    own.SetText(L"UDID", REG_SZ, std::wstring(L"0123456789") + L'\0');

    // A missing key fails without a log line, under another root as well.
    EXPECT_EQ(ovtest::ReadRegistry(own.root(), own.path() + L"\\Nowhere", L"UDID").status,
              OV_E_FAIL);
    EXPECT_EQ(ovtest::ReadRegistry(HKEY_USERS, own.path(), L"UDID").status, OV_E_FAIL);
    std::error_code error;
    EXPECT_FALSE(
        ov::platform::RegistryKey::Open(own.root(), own.path() + L"\\Nowhere", false, &error));
    EXPECT_TRUE(ov::platform::Means(error, ov::platform::errc::not_found)) << error.message();

    // A value larger than the buffer fails, touches nothing and does not report the size.
    std::vector<unsigned char> small(8, 0xAA);
    unsigned int size = 8, type = 77;
    EXPECT_EQ(GetRegistryValue(own.root(), own.path(), L"UDID", small.data(), size, type, false),
              OV_E_FAIL);
    EXPECT_EQ(size, 8U);
    EXPECT_EQ(type, 77U);
    EXPECT_EQ(small, std::vector<unsigned char>(8, 0xAA));
    auto r = log.Next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "OVRuntime::Utils::GetRegistryValue");
    EXPECT_EQ(r->text(), "\nregQueryValueEx failed with error 234\n");
    EXPECT_EQ(r->priority(), 3);

    EXPECT_EQ(Get(own, L"NoSuchValue").status, OV_E_FAIL);
    r = log.Next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text(), "\nregQueryValueEx failed with error 2\n");

    unsigned char one = 0;
    size = 0;
    EXPECT_EQ(GetRegistryValue(own.root(), own.path(), L"UDID", &one, size, type, false),
              OV_E_INVALID_PARAMETER);
    size = 4;
    EXPECT_EQ(GetRegistryValue(own.root(), own.path(), L"UDID", nullptr, size, type, false),
              OV_E_INVALID_PARAMETER);
    for (int i = 0; i < 2; ++i) {
        r = log.Next();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->text(), "Invalid  arguments passed");
        EXPECT_EQ(r->priority(), 3);
    }
    EXPECT_FALSE(log.Next(std::chrono::milliseconds(100))) << "the missing keys logged";
}

// The key interface: a size query, too small a buffer with the size needed, a missing value.
TEST(UtilsRegistry, KeyQueryProtocol) {
    TestRegistryKey own(HKEY_CURRENT_USER);
    const unsigned char bytes[] = {1, 2, 3};
    own.Set(L"b", REG_BINARY, bytes, sizeof bytes);
    std::wstring upper = own.path();
    for (wchar_t& ch : upper) ch = static_cast<wchar_t>(std::towupper(ch));
    const auto key = ov::platform::RegistryKey::Open(own.root(), upper);
    ASSERT_TRUE(key);
    unsigned int size = 0, type = 0;
    EXPECT_FALSE(key->Query(L"B", nullptr, size, type));  // size only
    EXPECT_EQ(size, 3U);
    EXPECT_EQ(type, REG_BINARY);
    unsigned char buf[3] = {9, 9, 9};
    size = 2;
    EXPECT_TRUE(ov::platform::Means(key->Query(L"b", buf, size, type),
                                    ov::platform::errc::buffer_too_small));
    EXPECT_EQ(size, 3U);
    EXPECT_EQ(buf[0], 9);
    EXPECT_FALSE(key->Query(L"b", buf, size, type));
    EXPECT_EQ(buf[2], 3);
    EXPECT_TRUE(
        ov::platform::Means(key->Query(L"c", buf, size, type), ov::platform::errc::not_found));
    // A key's parents exist; its children do not until written.
    EXPECT_TRUE(ov::platform::RegistryKey::Open(own.root(), L"Software\\OvruntimeTests"));
    EXPECT_FALSE(ov::platform::RegistryKey::Open(own.root(), own.path() + L"\\S"));
}

}  // namespace
