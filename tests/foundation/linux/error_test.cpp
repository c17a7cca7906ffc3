#include <gtest/gtest.h>

#include <cerrno>

#include "foundation/system_error_cases.h"
#include "platform/foundation/error.h"

namespace {

// errno values that alias the numbers another system gives other conditions must not be taken
// for those conditions.
TEST(FoundationErrorLinux, SystemErrorsMeanTheirOwnConditionsOnly) {
    ovtest::ExpectSystemErrors({
        {ENOENT, ov::platform::errc::not_found, true},
        {ENOSYS, ov::platform::errc::not_supported, true},
        {EDQUOT, ov::platform::errc::buffer_too_small, false},  // 122
        {EPIPE, ov::platform::errc::sharing_violation, false},  // 32
        {EACCES, ov::platform::errc::wrong_type, false},        // 13
        {ENOENT, ov::platform::errc::buffer_too_small, false},
    });
}

TEST(FoundationErrorLinux, OwnConditions) {
    const std::error_code code = ov::platform::errc::buffer_too_small;
    EXPECT_EQ(code.category().name(), std::string("ov"));
    EXPECT_TRUE(ov::platform::Means(code, ov::platform::errc::buffer_too_small));
    EXPECT_FALSE(ov::platform::Means(code, ov::platform::errc::not_found));
    // A default error_code has the value 0, success, so it must not pass for a missing item.
    EXPECT_FALSE(ov::platform::Means(std::error_code(), ov::platform::errc::not_found));
    // Messages print the numbers they always printed for these conditions.
    EXPECT_EQ(ov::platform::ReportedNumber(ov::platform::errc::not_found), 2);
    // The number is fixed apart from errno: ENOSYS is 38 on Linux, yet this condition reports 120.
    EXPECT_EQ(ov::platform::ReportedNumber(ov::platform::errc::not_supported), 120);
    EXPECT_EQ(code.message(), "the buffer is too small");
}

}  // namespace
