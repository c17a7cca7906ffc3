/*
 * Runs a table of Windows error codes through the shared check, then goes the other way and asks
 * which Windows number stands for one of the library's own conditions. The access-denied row is
 * the negative case.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "foundation/system_error_cases.h"
#include "platform/foundation/error.h"

namespace {

TEST(FoundationErrorWin32, SystemErrorsAndOursMeanTheSameConditions) {
    ovtest::ExpectSystemErrors({
        {ERROR_FILE_NOT_FOUND, ov::platform::errc::not_found, true},
        {ERROR_PATH_NOT_FOUND, ov::platform::errc::not_found, true},
        {ERROR_MORE_DATA, ov::platform::errc::buffer_too_small, true},
        {ERROR_INSUFFICIENT_BUFFER, ov::platform::errc::buffer_too_small, true},
        {ERROR_SHARING_VIOLATION, ov::platform::errc::sharing_violation, true},
        {ERROR_ACCESS_DENIED, ov::platform::errc::not_found, false},
    });
    // Ours print as the system's number for the same condition.
    EXPECT_EQ(ov::platform::ReportedNumber(ov::platform::errc::buffer_too_small),
              static_cast<long>(ERROR_MORE_DATA));
    // Two codes mean not_found, but only ERROR_FILE_NOT_FOUND is reported back for it.
    EXPECT_EQ(ov::platform::ReportedNumber(ov::platform::errc::not_found),
              static_cast<long>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
