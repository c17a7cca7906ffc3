// `ovrt netmon` as a user runs it, inside a network namespace the test owns.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <net/if.h>
#include <nlohmann/json.hpp>

#include "netns_child.h"
#include "support/tool_process.h"

namespace {

using namespace std::chrono_literals;
using ovtest::ChildChecks;
using ovtest::RunInOwnNetns;
using ovtest::Sh;
using ovtest::ToolProcess;

bool HaveTool() {
    return ::access(OVRT_TOOL_PATH, X_OK) == 0;
}

// `ovrt netmon ARGS`, its reachability probe aimed at this host.
ovtest::Spawn Netmon(std::vector<std::string> args) {
    ovtest::Spawn s;
    s.args = {"netmon"};
    s.args.insert(s.args.end(), args.begin(), args.end());
    s.env = {"OVRUNTIME_PROBE_HOST=localhost"};
    return s;
}

// The next line of the tool's output; empty once it has ended. The wait is only a backstop:
// every run below ends by its own --count or --timeout well within it.
std::string ReadLine(ToolProcess& tool) {
    return tool.Line(30s).value_or("");
}

// `ovrt netmon ARGS` run in a network namespace of the test's own; `body` reads its output.
void NetmonInOwnNetns(std::vector<std::string> args,
                      const std::function<void(ChildChecks&, ToolProcess&)>& body) {
    RunInOwnNetns([&](ChildChecks& c) {
        ovtest::ToolProcess out(Netmon(args));
        if (!CHILD_EXPECT(c, out.ok())) return;
        body(c, out);
    });
}

// A veth pair, va with an address and vb with none: va is the one interface behind the report.
bool AddVeth() {
    return Sh("ip link add va type veth peer name vb && ip link set va up && "
              "ip link set vb up && ip addr add 10.80.0.1/24 dev va") == 0;
}

// The JSON line of an interface report naming one interface.
nlohmann::json InterfaceLine(const std::string& change, const std::string& name,
                             unsigned int index) {
    return {{"event", "interface"},
            {"change", change},
            {"interfaces", nlohmann::json::array({{{"name", name}, {"index", index}}})}};
}

TEST(NetmonCommand, JsonLinesForReachabilityAndAnInterfaceComingAndGoing) {
    if (!HaveTool()) GTEST_SKIP() << "build the ovrt target first";
    const auto readLines = [](ChildChecks& c, ToolProcess& out) {
        // The start's own check reports first; after it the monitor is surely watching.
        const auto first = nlohmann::json::parse(ReadLine(out), nullptr, false);
        CHILD_EXPECT(c, first == nlohmann::json({{"event", "network"}, {"state", "reachable"}}));
        CHILD_EXPECT(c, AddVeth());
        const auto second = nlohmann::json::parse(ReadLine(out), nullptr, false);
        const unsigned int vaIndex = ::if_nametoindex("va");
        CHILD_EXPECT(c, second == InterfaceLine("added", "va", vaIndex));
        CHILD_EXPECT(c, Sh("ip link del va") == 0);
        const auto third = nlohmann::json::parse(ReadLine(out), nullptr, false);
        CHILD_EXPECT(c, third == InterfaceLine("removed", "va", vaIndex));
        CHILD_EXPECT(c, ReadLine(out).empty());
        CHILD_EXPECT(c, out.Finish() == 0);
    };
    NetmonInOwnNetns({"--json", "--count", "3", "--timeout", "20"}, readLines);
}

// The text lines say what the monitor's report means: interfaces or addresses were added or
// removed, with the interfaces the tool finds behind it.
TEST(NetmonCommand, TextLinesWordTheReportAsTheMonitorMeansIt) {
    if (!HaveTool()) GTEST_SKIP() << "build the ovrt target first";
    NetmonInOwnNetns({"--count", "3", "--timeout", "20"}, [](ChildChecks& c, ToolProcess& out) {
        CHILD_EXPECT(c, ReadLine(out) == "network reachable");
        CHILD_EXPECT(c, AddVeth());
        const std::string va = "va (index " + std::to_string(::if_nametoindex("va")) + ")";
        CHILD_EXPECT(c, ReadLine(out) == "interfaces or addresses added: " + va);
        CHILD_EXPECT(c, Sh("ip link del va") == 0);
        CHILD_EXPECT(c, ReadLine(out) == "interfaces or addresses removed: " + va);
        CHILD_EXPECT(c, out.Finish() == 0);
    });
}

TEST(NetmonCommand, TimeOutBeforeTheCountExitsThree) {
    if (!HaveTool()) GTEST_SKIP() << "build the ovrt target first";
    NetmonInOwnNetns({"--count", "5", "--timeout", "2"}, [](ChildChecks& c, ToolProcess& out) {
        CHILD_EXPECT(c, ReadLine(out) == "network reachable");
        CHILD_EXPECT(c, ReadLine(out).empty());
        CHILD_EXPECT(c, out.Finish() == 3);
    });
}

TEST(NetmonCommand, SigtermEndsItWithExitZero) {
    if (!HaveTool()) GTEST_SKIP() << "build the ovrt target first";
    NetmonInOwnNetns({"--timeout", "20"}, [](ChildChecks& c, ToolProcess& out) {
        CHILD_EXPECT(c, ReadLine(out) == "network reachable");
        out.Signal(SIGTERM);
        CHILD_EXPECT(c, out.Finish() == 0);
    });
}

TEST(NetmonCommand, UsageErrorsExitTwo) {
    if (!HaveTool()) GTEST_SKIP() << "build the ovrt target first";
    const std::vector<std::vector<std::string>> usages = {
        {"--count", "0"},
        {"--count", "x"},
        {"--timeout", "-1"},
        {"--bogus"},
        {"--count", "1", "--count", "2"},
    };
    for (const auto& args : usages) {
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        EXPECT_EQ(ovtest::RunTool(Netmon(args)).exit, 2) << joined;
    }
    EXPECT_EQ(ovtest::RunTool(Netmon({"--help"})).exit, 0);
}

}  // namespace
