// The Windows version queries through the public header: on Linux no Windows, under Wine the
// release its prefix reports (Windows 7, 6.1.7601, by default).
#include <gtest/gtest.h>

#include <string>

#include "ovruntime/os_version.h"

namespace {

TEST(PublicOsVersion, RecordAndPredicatesAgree) {
    const MYOSVERSION v = GetOsVersion();
#ifdef _WIN32
    EXPECT_EQ(v.platform, 3U);
    EXPECT_EQ(std::wstring(v.platformName), L"WinNT");
    EXPECT_EQ(std::wstring(v.versionText), std::to_wstring(v.majorVersion) + L"." +
                                               std::to_wstring(v.minorVersion) + L"." +
                                               std::to_wstring(v.buildNumber));
    EXPECT_TRUE(CheckMajorVersion(v.majorVersion));
    EXPECT_FALSE(CheckMajorVersion(v.majorVersion + 1));
    EXPECT_TRUE(CheckMinorVersion(v.minorVersion));
    EXPECT_TRUE(CheckPlatformId(2)) << "the system's own number of the NT family";
    EXPECT_FALSE(CheckPlatformId(1));
    EXPECT_TRUE(CheckOsVersion(static_cast<unsigned char>(v.majorVersion),
                               static_cast<unsigned char>(v.minorVersion)));
    EXPECT_FALSE(IsOs_UNKNOWN());
    EXPECT_TRUE(IsOs_WIN_VISTA());
    if (v.majorVersion == 6 && v.minorVersion == 1) {
        EXPECT_TRUE(IsOs_WIN_7());
        EXPECT_TRUE(IsOs_WIN_7_Only());
        EXPECT_FALSE(IsOs_WIN_8());
        EXPECT_FALSE(IsOs_WIN_VISTA_Only());
    }
#else
    EXPECT_EQ(v.platform, 0U);
    EXPECT_EQ(v.majorVersion, 0U);
    EXPECT_EQ(std::wstring(v.platformName), L"Unknown");
    EXPECT_EQ(std::wstring(v.versionText), L"Unknown");
    for (bool holds : {CheckMajorVersion(6), CheckMinorVersion(1), CheckPlatformId(2),
                       CheckOsVersion(6, 1), IsOs_WIN_VISTA(), IsOs_WIN_7(), IsOs_WIN_8(),
                       IsOs_WIN_8Point10(), IsOs_WIN_10(), IsOs_WIN_VISTA_Only(), IsOs_WIN_7_Only(),
                       IsOs_WIN_8_Only(), IsOs_WIN_8Point10_Only(), IsOs_WIN_10_Only()})
        EXPECT_FALSE(holds);
#endif
}

}  // namespace
