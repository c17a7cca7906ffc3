#pragma once
// Test support for both systems' error tests: a table of the system's own error numbers, each
// with a condition it does or does not mean, run through Means and ReportedNumber.
#include <initializer_list>
#include <system_error>

#include <gtest/gtest.h>

#include "platform/foundation/error.h"

namespace ovtest {

struct SystemErrorCase {
    long value;  // errno, or a Windows error code
    ov::platform::errc condition;
    bool means;
};

// Each case's number as a system error: it means the condition (or not), and is reported as
// itself.
inline void ExpectSystemErrors(std::initializer_list<SystemErrorCase> cases) {
    for (const SystemErrorCase& c : cases) {
        const std::error_code code(static_cast<int>(c.value), std::system_category());
        EXPECT_EQ(ov::platform::Means(code, c.condition), c.means) << c.value;
        EXPECT_EQ(ov::platform::ReportedNumber(code), c.value);
    }
}

}  // namespace ovtest
