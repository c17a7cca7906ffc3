/*
 * Pins the fixed folders that the Windows-style path helpers return on Linux, and how the SysWOW64
 * and WOW64 checks behave there.
 */
#include <gtest/gtest.h>

#include <string>

#include "ovruntime/utils.h"

namespace {

using namespace OVRuntime::Utils;

TEST(UtilsPathsLinux, WellKnownFolders) {
    // The old text must be replaced, not appended to.
    std::wstring path = L"before";
    ASSERT_TRUE(GetAllUsersAppDataPath(path));
    EXPECT_EQ(path, L"/var/lib");
    EXPECT_EQ(GetProgramDataPath(), L"/var/lib");
    EXPECT_EQ(GetWindowsDirectoryPath(), L"/usr");
}

// The text before the last slash must equal the directory, ignoring case. "/usr/syswow64" alone
// has the parent "/usr" and fails; a trailing slash makes it pass.
TEST(UtilsPathsLinux, SysWow64DirectoryIsTheWholeParent) {
    EXPECT_TRUE(IsProcessFromSysWOW64Dir(L"/usr/syswow64/app"));
    EXPECT_TRUE(IsProcessFromSysWOW64Dir(L"/USR/SysWOW64/APP.EXE"));
    EXPECT_TRUE(
        IsProcessFromSysWOW64Dir(L"/usr/syswow64"
                                 L"/"));
    EXPECT_FALSE(IsProcessFromSysWOW64Dir(L"/usr/syswow64/sub/app"));
    EXPECT_FALSE(IsProcessFromSysWOW64Dir(L"/usr/syswow64"));
    EXPECT_FALSE(IsProcessFromSysWOW64Dir(L"/usr/bin/app"));
    EXPECT_FALSE(IsProcessFromSysWOW64Dir(L"c:\\windows\\syswow64\\app.exe"));
    EXPECT_FALSE(IsProcessFromSysWOW64Dir(L""));
}

TEST(UtilsSystemLinux, Wow64FollowsTheKernel) {
    // A 64-bit process only runs on a 64-bit kernel.
    if (sizeof(void*) == 8) {
        EXPECT_TRUE(IsOs_Wow64());
    }
}

}  // namespace
