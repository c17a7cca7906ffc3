// The system's own version source on Linux: no Windows underneath, so the record a source that
// answers nothing gives (../os_version_expect.h).
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "utils/os_version_expect.h"

namespace {

TEST(UtilsOsVersionLinux, NoWindowsUnderneath) {
    ovtest::LogCapture log;
    ovtest::ExpectNoWindows(log);
}

}  // namespace
