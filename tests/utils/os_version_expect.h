#pragma once
// Test support: what the version functions give where no Windows version can be confirmed or
// read (always on Linux; on Windows a source that answers nothing): a record of unknowns, the
// two log lines of the edition that could not be read, and every predicate false.
#include <gtest/gtest.h>

#include <string>

#include "foundation/text_convert.h"
#include "ovruntime/os_version.h"
#include "support/log_capture.h"

namespace ovtest {

inline void ExpectNoWindows(LogCapture& log) {
    const MYOSVERSION v = GetOsVersion();
    EXPECT_EQ(v.platform, 0U);
    EXPECT_EQ(v.majorVersion, 0U);
    EXPECT_EQ(v.minorVersion, 0U);
    EXPECT_EQ(v.buildNumber, 0U);
    EXPECT_EQ(ov::foundation::WideToUtf8(v.platformName), "Unknown");
    EXPECT_EQ(ov::foundation::WideToUtf8(v.versionText), "Unknown");
    EXPECT_EQ(ov::foundation::WideToUtf8(v.editionText), "Unknown");
    auto r = log.Next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "getWindowsEdition");
    EXPECT_EQ(r->text(), "GetVersionEx call failed with error: 120");
    EXPECT_EQ(r->priority(), 3);
    r = log.Next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "GetOsVersion");
    EXPECT_EQ(r->text(), "GetOsVersion(): Could not get OS Edition");
    EXPECT_EQ(r->priority(), 6);  // information

    EXPECT_TRUE(IsOs_UNKNOWN());
    for (bool b :
         {IsOs_WIN_VISTA(), IsOs_WIN_7(), IsOs_WIN_8(), IsOs_WIN_8Point10(), IsOs_WIN_10(),
          IsOs_WIN_VISTA_Only(), IsOs_WIN_7_Only(), IsOs_WIN_8_Only(), IsOs_WIN_8Point10_Only(),
          IsOs_WIN_10_Only(), CheckMajorVersion(0), CheckMinorVersion(0), CheckPlatformId(0),
          CheckPlatformId(2), CheckOsVersion(0, 0)})
        EXPECT_FALSE(b);
}

}  // namespace ovtest
