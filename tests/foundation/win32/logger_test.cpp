// The logger's records on Windows, as handed to the event log: the record header leads the
// text, since the event log has no fields for it (the facts and fields on both builds:
// tests/foundation/logger_test.cpp). What ReportEventW itself receives is checked from the host
// (tests/build/eventlog_check.sh).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>

#include "ovruntime/logger.h"
#include "support/log_capture.h"

namespace {

std::string Hex(unsigned long v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lX", v);
    return buf;
}

TEST(WindowsLogger, RecordCarriesTheCallingThreadAndTheEventFields) {
    ovtest::LogCapture log(true, "ovtest", 3, 77);
    unsigned long tid = 0;
    std::thread([&] {
        tid = ::GetCurrentThreadId();
        ILogger::Log(LOG_LEVEL_WARNING, "OVRuntime::Demo::Run", "demo.cpp", 42, "value %d of %s", 5,
                     "six");
    }).join();
    auto r = log.Next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->message(), "Function: OVRuntime::Demo::Run\nThread Id: 0x" + Hex(tid) +
                                "\nFile: demo.cpp\nLine: 42\n\nvalue 5 of six");
}

}  // namespace
