// The logger's records on Windows, as handed to the event log: the header carries the calling
// thread's GetCurrentThreadId, the event fields are the installed ones, and the C runtime's
// formatting of this build cuts the record where the Linux build does. What ReportEventW itself
// receives is checked from the host (tests/build/eventlog_check.sh).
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
        ILogger::Log(LOG_LEVEL_WARNING, "OVRuntime::Demo::Run", "demo.cpp", 42, "value %d of %s",
                     5, "six");
    }).join();
    auto r = log.Next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->message(), "Function: OVRuntime::Demo::Run\nThread Id: 0x" + Hex(tid) +
                                "\nFile: demo.cpp\nLine: 42\n\nvalue 5 of six");
    EXPECT_EQ(r->fields.at("SYSLOG_IDENTIFIER"), "ovtest");  // test_foundation.exe: not a key
    EXPECT_EQ(r->fields.at("OVRUNTIME_EVENT_TYPE"), "2");
    EXPECT_EQ(r->fields.at("OVRUNTIME_CATEGORY"), "3");
    EXPECT_EQ(r->fields.at("OVRUNTIME_EVENT_ID"), "77");
}

TEST(WindowsLogger, CutsLongRecords) {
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
