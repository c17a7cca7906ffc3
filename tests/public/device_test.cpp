// The machine's facts through the public header, under the size convention of every query: the
// length needed when the buffer is short, nothing written then.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cwctype>
#include <string>

#include "ovruntime/device_info.h"

namespace {

TEST(PublicDeviceInfo, IdentifierIsFortyHexDigitsAndStable) {
    CDeviceInfo info;
    wchar_t* none = nullptr;
    unsigned int len = 0;
    EXPECT_EQ(info.GetUDID(none, len), OV_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, 41U);
    wchar_t id[41] = {};
    wchar_t* target = id;
    ASSERT_EQ(info.GetUDID(target, len), OV_S_OK);
    const std::wstring first(id);
    ASSERT_EQ(first.size(), 40U);
    for (wchar_t c : first) EXPECT_TRUE(std::iswxdigit(c) && !std::iswupper(c)) << first;
    wchar_t again[64] = {};
    target = again;
    len = 64;
    ASSERT_EQ(CDeviceInfo().GetUDID(target, len), OV_S_OK);
    EXPECT_EQ(std::wstring(again), first);
}

TEST(PublicDeviceInfo, SystemTypeAndHostName) {
    CDeviceInfo info;
    wchar_t type[4] = {L'x'};
    unsigned int len = 3;
    EXPECT_EQ(info.GetSystemType(type, len), OV_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, 4U);
    EXPECT_EQ(type[0], L'x');
    ASSERT_EQ(info.GetSystemType(type, len), OV_S_OK);
#ifdef _WIN32
    EXPECT_EQ(std::wstring(type), L"x86") << "a 32-bit Wine prefix";
#else
    EXPECT_EQ(std::wstring(type), sizeof(void*) == 8 ? L"x64" : L"x86");
#endif

    len = 0;
    ASSERT_EQ(info.GetHostName(nullptr, len), OV_E_BUFFER_TOO_SMALL);
    ASSERT_GT(len, 1U);
    std::wstring host(len + 8, L'#');
    unsigned int capacity = len + 8;
    ASSERT_EQ(info.GetHostName(host.data(), capacity), OV_S_OK);
    EXPECT_EQ(capacity, len) << "the length written, with its terminator";
    EXPECT_EQ(host[len - 1], L'\0');
}

#ifndef _WIN32
TEST(PublicDeviceInfo, ManufacturerFromTheFirmwareTable) {
    ::setenv("OVRUNTIME_SYSFS_DIR", OVRT_PUBLIC_SYSFS_DIR, 1);
    CDeviceInfo info;
    unsigned int len = 0;
    ASSERT_EQ(info.GetManufacturerName(nullptr, len), OV_E_BUFFER_TOO_SMALL);
    ASSERT_EQ(len, 20U);
    wchar_t name[20] = {};
    ASSERT_EQ(info.GetManufacturerName(name, len), OV_S_OK);
    EXPECT_EQ(std::wstring(name), L"Fixture Systems Ltd");

    ::setenv("OVRUNTIME_SYSFS_DIR", "/nonexistent-sysfs", 1);
    len = 20;
    name[0] = L'x';
    EXPECT_EQ(info.GetManufacturerName(name, len), OV_E_NOT_FOUND);
    EXPECT_EQ(name[0], L'x');
}
#endif

}  // namespace
