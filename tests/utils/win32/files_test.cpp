// Files and folders against the system: CreateFileW and the C runtime's wide open on real
// files, the folders the shell and the system report.
#include <gtest/gtest.h>
#include <windows.h>

#include <shlobj.h>

#include <cwctype>
#include <string>

#include "ovruntime/utils.h"
#include "utils/temp_dir.h"

namespace {

using namespace OVRuntime::Utils;

TEST(UtilsFilesWin32, PathsOutsideTheBasicPlane) {
    const ovtest::TempDir dir;
    // A name whose characters take surrogate pairs.
    const std::wstring path = dir.Write(L"\U0001F600 \U00010348.txt", "a\r\nb");
    EXPECT_EQ(GetFileSize(path), 4);
    char buf[8] = {};
    unsigned int size = sizeof buf;
    ASSERT_EQ(GetFileTextContent(path, buf, size), OV_S_OK);
    EXPECT_EQ(std::string(buf, size), "a\nb");
    wchar_t name[32] = {};
    ASSERT_EQ(GetFileNameFromPath(path.c_str(), name, 32), OV_S_OK);
    EXPECT_EQ(std::wstring(name), L"\U0001F600 \U00010348.txt");
}

TEST(UtilsFilesWin32, FileHeldWithoutSharing) {
    const ovtest::TempDir dir;
    const std::wstring path = dir.Write(L"held.txt", "0123456789");
    const HANDLE held = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The size needs no access, so nothing to share; reading the content does.
    EXPECT_EQ(GetFileSize(path), 10);
    char buf[16];
    unsigned int size = sizeof buf;
    EXPECT_EQ(GetFileTextContent(path, buf, size), OV_E_FILE_NOT_FOUND);
    ::CloseHandle(held);
    size = sizeof buf;
    EXPECT_EQ(GetFileTextContent(path, buf, size), OV_S_OK);
    EXPECT_EQ(size, 10U);
}

TEST(UtilsFilesWin32, WellKnownFoldersAreTheSystems) {
    wchar_t appData[MAX_PATH] = {};
    ASSERT_EQ(
        ::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData),
        S_OK);
    std::wstring path = L"before";
    ASSERT_TRUE(GetAllUsersAppDataPath(path));
    EXPECT_EQ(path, appData);
    EXPECT_EQ(GetProgramDataPath(), appData);

    wchar_t windows[MAX_PATH] = {};
    ASSERT_NE(::GetWindowsDirectoryW(windows, MAX_PATH), 0U);
    std::wstring lower = windows;
    for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
    EXPECT_EQ(GetWindowsDirectoryPath(), lower);
    EXPECT_EQ(GetWindowsDirectoryPath(), L"c:\\windows");  // Wine's, as Windows' default
}

}  // namespace
