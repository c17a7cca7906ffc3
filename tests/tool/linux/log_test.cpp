// ovrt log as logger(1) behaves: a record with nowhere to go is a failure with the reason; one
// that a log takes arrives, in the journal with the text alone as its MESSAGE; without TEXT each
// line of standard input is a record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/linux/log_source.h"
#include "support/tool_process.h"

namespace {

using namespace ovtest;

TEST(ToolLog, FailsWithTheReasonWhenNoLogTakesTheRecord) {
    const Outcome r = RunTool({"log", "hello"});  // both sockets name /nonexistent
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("ovrt log: no system log takes the record (journal socket /nonexistent: "
                         "No such file or directory; syslog socket /nonexistent: No such file or "
                         "directory)"),
              std::string::npos)
        << r.err;
}

TEST(ToolLog, WritesOneRecordToTheJournal) {
    LogSource journal;
    // Through a shell: the spawner's own quiet settings would come first in the environment.
    const std::string command = "OVRUNTIME_JOURNAL_SOCKET='" + journal.path() +
                                "' OVRUNTIME_SYSLOG_SOCKET=/nonexistent '" OVRT_TOOL_PATH
                                "' log --level warning disk almost full";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto record = journal.Next();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->message(), "disk almost full");
    EXPECT_EQ(record->fields.at("CODE_FUNC"), "ovrt log");
    EXPECT_EQ(record->priority(), 4);
}

// The level in any letter case, as the logger's setting takes it; no TEXT: one record per line
// of standard input (a last line without its newline included, a long one cut into records
// that lose nothing).
TEST(ToolLog, ReadsOneRecordPerLineOfStandardInput) {
    LogSource journal;
    const std::string longLine(5000, 'x');
    const std::string command = "printf 'disk almost full\\r\\nfan stopped\\n" + longLine +
                                "\\nlast' | OVRUNTIME_JOURNAL_SOCKET='" + journal.path() +
                                "' OVRUNTIME_SYSLOG_SOCKET=/nonexistent '" OVRT_TOOL_PATH
                                "' log --level ERROR";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string rejoined;
    std::vector<std::string> messages;
    while (const auto record = journal.Next(std::chrono::milliseconds(500))) {
        EXPECT_EQ(record->priority(), 3);
        messages.push_back(record->message());
    }
    ASSERT_GE(messages.size(), 5U);
    EXPECT_EQ(messages[0], "disk almost full");
    EXPECT_EQ(messages[1], "fan stopped");
    for (std::size_t i = 2; i + 1 < messages.size(); ++i) {
        EXPECT_LE(messages[i].size(), 2048U);
        rejoined += messages[i];
    }
    EXPECT_EQ(rejoined, longLine);
    EXPECT_EQ(messages.back(), "last");
    for (const char* level : {"Warning", "INFO", "error"}) {
        SCOPED_TRACE(level);
        const Outcome r = RunTool({"log", "--level", level, "x"});
        EXPECT_EQ(r.exit, 1);  // past the level: no log takes the record
        EXPECT_NE(r.err.find("no system log takes the record"), std::string::npos) << r.err;
    }
}

}  // namespace
