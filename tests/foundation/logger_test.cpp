// The logger's records on both builds, read back through the platform's log capture.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ovruntime/logger.h"
#include "platform/foundation/process_info.h"
#include "support/log_capture.h"

namespace {

// The whole record (header and text) is cut at 4095 characters; the header and the caller's
// format at 2047 before expansion, so a header that long leaves no text. On Windows this is the C
// runtime's formatting of that build, which must cut where the Linux build does.
TEST(Logger, CutsLongRecords) {
    ovtest::LogCapture log;
    const std::string big(5000, 'x');
    ILogger::Log(LOG_LEVEL_INFO, "f", "x.cpp", 1, "%s", big.c_str());
    auto r = log.Next();
    ASSERT_TRUE(r);
    char tid[32];
    std::snprintf(tid, sizeof tid, "%lX", ov::platform::CurrentThreadId());
    const std::string header =
        std::string("Function: f\nThread Id: 0x") + tid + "\nFile: x.cpp\nLine: 1\n\n";
    EXPECT_EQ(r->text(), std::string(4095 - header.size(), 'x'));

    const std::string longName(3000, 'F');
    ILogger::Log(LOG_LEVEL_INFO, longName.c_str(), "x.cpp", 1, "tail");
    r = log.Next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text().find("tail"), std::string::npos);
}

}  // namespace
