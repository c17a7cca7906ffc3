// `ovrt.exe netmon` as a user runs it. Without change notifications (Wine sends none) the lines
// it can print are the start's reachability report, the same lines as on Linux.
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/netmon/win32/ip_helper.h"
#include "support/env.h"
#include "support/tool_process.h"

namespace {

// The tool's path as this process names files: a host path is on Wine's Z: drive. Empty when
// the build has no tool.
std::string ToolPath() {
#if defined(OVRT_TOOL_PATH)
    std::string path = OVRT_TOOL_PATH;
#else
    std::string path;
#endif
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& ch : path)
        if (ch == '/') ch = '\\';
    return path;
}

bool HaveTool() {
    return !ToolPath().empty() &&
           ::GetFileAttributesA(ToolPath().c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The tool's output lines (a line ending in "\r\n" counts as ending in "\n") and exit status.
int RunTool(std::vector<std::string> args, std::vector<std::string>& lines) {
    const ovtest::ScopedEnv probeHost("OVRUNTIME_PROBE_HOST", "localhost");
    args.insert(args.begin(), "netmon");
    ovtest::Spawn s;
    s.args = std::move(args);
    s.limit = std::chrono::minutes(2);
    const ovtest::Outcome r = ovtest::RunTool(std::move(s));
    const std::string out = ovtest::Unix(r.out);
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return r.exit;
}

TEST(NetmonWin32Command, ReachabilityLineAndCount) {
    if (!HaveTool()) GTEST_SKIP() << "build the ovrt target first";
    std::vector<std::string> lines;
    EXPECT_EQ(RunTool({"--count", "1", "--timeout", "10"}, lines), 0);
    EXPECT_EQ(lines, std::vector<std::string>{"network reachable"});
    lines.clear();
    EXPECT_EQ(RunTool({"--json", "--count", "1", "--timeout", "10"}, lines), 0);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(nlohmann::json::parse(lines[0], nullptr, false),
              nlohmann::json({{"event", "network"}, {"state", "reachable"}}));
}

TEST(NetmonWin32Command, TimeOutBeforeTheCountExitsThree) {
    if (!HaveTool()) GTEST_SKIP() << "build the ovrt target first";
    std::vector<std::string> lines;
    EXPECT_EQ(RunTool({"--count", "5", "--timeout", "2"}, lines), 3);
    EXPECT_EQ(lines, std::vector<std::string>{"network reachable"});
}

}  // namespace
