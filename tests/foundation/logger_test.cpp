// The logger's records on both builds, read back through the platform's log capture: the
// record's facts and fields, the levels' priorities, the first installation, long records cut.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "ovruntime/logger.h"
#include "platform/foundation/process_info.h"
#include "support/log_capture.h"

namespace {

// The header's facts of a record: their own fields in the journal, the record header's lines
// ("Thread Id: 0x..", "File: ..", "Line: ..") where the log has no fields (the event log).
struct Header {
    std::string threadId;  // as this process's CurrentThreadId prints in hexadecimal
    std::string file;
    std::string line;
};

std::string Hex(unsigned long v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lX", v);
    return buf;
}

Header HeaderOf(const ovtest::LogRecord& r) {
    if (r.fields.count("CODE_FUNC") != 0)
        return {Hex(std::stoul(r.fields.at("TID"))), r.fields.at("CODE_FILE"),
                r.fields.at("CODE_LINE")};
    auto after = [&](const std::string& key) {
        const std::string& m = r.message();
        const std::size_t at = m.find("\n" + key);
        if (at == std::string::npos) return std::string("(no " + key + ")");
        const std::size_t from = at + 1 + key.size();
        return m.substr(from, m.find('\n', from) - from);
    };
    return {after("Thread Id: 0x"), after("File: "), after("Line: ")};
}

TEST(Logger, RecordLayoutAndFields) {
    ovtest::LogCapture log(true, "ovtest", 3, 77);
    unsigned long tid = 0;
    std::thread([&] {
        tid = ov::platform::CurrentThreadId();
        ILogger::Log(LOG_LEVEL_WARNING, "OVRuntime::Demo::Run", "demo.cpp", 42, "value %d of %s", 5,
                     "six");
    }).join();
    auto r = log.Next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text(), "value 5 of six");
    EXPECT_EQ(r->function(), "OVRuntime::Demo::Run");
    const Header h = HeaderOf(*r);
    EXPECT_EQ(h.threadId, Hex(tid)) << "the calling thread's";
    EXPECT_EQ(h.file, "demo.cpp");
    EXPECT_EQ(h.line, "42");
    EXPECT_EQ(r->priority(), 4);
    EXPECT_EQ(r->fields.at("SYSLOG_IDENTIFIER"), "ovtest");  // test_foundation is not in the table
    EXPECT_EQ(r->fields.at("OVRUNTIME_CATEGORY"), "3");
    EXPECT_EQ(r->fields.at("OVRUNTIME_EVENT_ID"), "77");
    EXPECT_EQ(r->fields.at("OVRUNTIME_EVENT_TYPE"), "2");
}

TEST(Logger, LevelsMapToPriorities) {
    ovtest::LogCapture log;
    struct Case {
        int level;
        int priority;
        unsigned short type;
    };
    for (const Case& c :
         {Case{0, 6, 4}, Case{1, 4, 2}, Case{2, 3, 1}, Case{7, 3, 1}, Case{-1, 3, 1}}) {
        ILogger::Log(static_cast<LOGLEVEL>(c.level), "f", "x.cpp", 1, "level %d", c.level);
        auto r = log.Next();
        ASSERT_TRUE(r) << c.level;
        EXPECT_EQ(r->priority(), c.priority) << c.level;
        EXPECT_EQ(r->fields.at("OVRUNTIME_EVENT_TYPE"), std::to_string(c.type));
    }
}

TEST(Logger, DroppedBeforeInitializeAndFirstInitializeWins) {
    ovtest::LogCapture log(false);
    ILogger::Log(LOG_LEVEL_ERROR, "f", "x.cpp", 1, "before");
    EXPECT_FALSE(log.Next(std::chrono::milliseconds(200)));

    EXPECT_EQ(ILogger::Initialize("first", 5, 500), OV_S_OK);
    EXPECT_EQ(ILogger::Initialize("second", 6, 600), OV_S_OK);
    ILogger::Log(LOG_LEVEL_ERROR, "f", "x.cpp", 1, "after");
    auto r = log.Next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text(), "after");
    EXPECT_EQ(r->fields.at("SYSLOG_IDENTIFIER"), "first");
    EXPECT_EQ(r->fields.at("OVRUNTIME_CATEGORY"), "5");
    EXPECT_EQ(r->fields.at("OVRUNTIME_EVENT_ID"), "500");
}

// The whole record (header and text) is cut at 4095 characters; the header and the caller's
// format at 2047 before expansion, so a header that long leaves no text. On Windows this is the C
// runtime's formatting of that build, which must cut where the Linux build does.
TEST(Logger, CutsLongRecords) {
    ovtest::LogCapture log;
    const std::string big(5000, 'x');
    ILogger::Log(LOG_LEVEL_INFO, "f", "x.cpp", 1, "%s", big.c_str());
    auto r = log.Next();
    ASSERT_TRUE(r);
    const std::string header = std::string("Function: f\nThread Id: 0x") +
                               Hex(ov::platform::CurrentThreadId()) + "\nFile: x.cpp\nLine: 1\n\n";
    EXPECT_EQ(r->text(), std::string(4095 - header.size(), 'x'));

    const std::string longName(3000, 'F');
    ILogger::Log(LOG_LEVEL_INFO, longName.c_str(), "x.cpp", 1, "tail");
    r = log.Next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text().find("tail"), std::string::npos);
}

}  // namespace
