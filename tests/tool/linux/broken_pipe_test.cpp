// Output that cannot be written: the reader of the tool's stdout went away.
#include <gtest/gtest.h>

#include <string>

#include "support/tool_process.h"
#include "tool/linux/tool_service.h"

namespace {

using namespace ovtest;

// A command whose result cannot be written fails with a message instead of dying silently from
// SIGPIPE (exit 141 in a shell) or claiming success.
TEST(ToolOutput, AResultThatCannotBeWrittenIsAFailureWithAMessage) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
    };
    const Case cases[] = {
        {{"version"}, ""},
        {{"version", "--json"}, ""},
        {{"lzs", "compress"}, "aaaaaaaaaa"},
        {{"--help"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Spawn s;
        s.args = c.args;
        s.input = c.input;
        s.stdoutClosed = true;
        const Outcome r = RunTool(s);
        EXPECT_EQ(r.exit, 1);
        EXPECT_NE(r.err.find("cannot write to standard output"), std::string::npos) << r.err;
    }
}

// The service whose stdout reader went away keeps serving with its directory intact.
TEST(ToolOutput, ServiceServesOnWhenItsOutputGoesAway) {
    ToolProcess service(ServiceOnFreePort(true));
    const std::string port = ListeningPort(service);
    ASSERT_FALSE(port.empty());
    service.CloseStdout();

    // Each request makes the service write event lines into the broken pipe.
    for (const char* p : {"40000", "40001"}) {
        const Outcome reg = RunTool({"register", "5", p, "--service-port", port});
        EXPECT_EQ(reg.exit, 0) << reg.err;
    }
    const Outcome found = RunTool({"find", "5", "--service-port", port});
    EXPECT_EQ(found.exit, 0) << found.err;
    EXPECT_EQ(found.out, "40001\n");

    service.Signal(SIGTERM);
    EXPECT_EQ(service.Finish(), 0) << service.err;
    EXPECT_NE(service.err.find("standard output is gone"), std::string::npos) << service.err;
}

}  // namespace
