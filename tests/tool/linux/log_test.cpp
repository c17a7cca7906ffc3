// ovrt log as logger(1) behaves: a record with nowhere to go is a failure with the reason; one
// that a log takes arrives, in the journal with the text alone as its MESSAGE.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/linux/log_source.h"
#include "support/linux/tool_process.h"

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

}  // namespace
