// The logger's records on both builds, read back through the platform's log capture.
#include <gtest/gtest.h>

#include <string>

#include "ovruntime/logger.h"
#include "support/log_capture.h"

namespace {

// The whole record is cut at 4095 characters; the header and the caller's format at 2047
// before expansion. On Windows this is the C runtime's formatting of that build, which must cut
// where the Linux build does.
TEST(Logger, CutsLongRecords) {
    ovtest::LogCapture log;
    const std::string big(5000, 'x');
    ILogger::Log(LOG_LEVEL_INFO, "f", "x.cpp", 1, "%s", big.c_str());
    auto r = log.Next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->message().size(), 4095u);
    EXPECT_EQ(r->message().back(), 'x');

    const std::string longName(3000, 'F');
    ILogger::Log(LOG_LEVEL_INFO, longName.c_str(), "x.cpp", 1, "tail");
    r = log.Next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->message().size(), 2047u);
    EXPECT_EQ(r->message().find("tail"), std::string::npos);
}

}  // namespace
