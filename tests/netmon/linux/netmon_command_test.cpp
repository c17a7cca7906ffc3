// `ovrt netmon` as a user runs it, inside a network namespace the test owns.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <net/if.h>
#include <nlohmann/json.hpp>

#include "netns_child.h"

namespace {

using ovtest::ChildChecks;
using ovtest::RunInOwnNetns;
using ovtest::Sh;

bool HaveTool() {
    return ::access(OVRT_TOOL_PATH, X_OK) == 0;
}

std::string Tool(const std::string& args) {
    return std::string("OVRUNTIME_PROBE_HOST=localhost ") + OVRT_TOOL_PATH + " netmon " + args;
}

std::string ReadLine(FILE* f) {
    char buf[512];
    if (std::fgets(buf, sizeof buf, f) == nullptr) return {};
    std::string s(buf);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

int ExitCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(NetmonCommand, JsonLinesForReachabilityAndAnInterfaceComingAndGoing) {
    if (!HaveTool()) GTEST_SKIP() << "build the ovrt target first";
    RunInOwnNetns([](ChildChecks& c) {
        FILE* out = ::popen(Tool("--json --count 3 --timeout 20").c_str(), "r");
        if (!CHILD_EXPECT(c, out != nullptr)) return;
        // The start's own check reports first; after it the monitor is surely watching.
        const auto first = nlohmann::json::parse(ReadLine(out), nullptr, false);
        CHILD_EXPECT(c, first == nlohmann::json({{"event", "network"}, {"state", "reachable"}}));
        CHILD_EXPECT(c, Sh("ip link add va type veth peer name vb && ip link set va up && "
                           "ip link set vb up && ip addr add 10.80.0.1/24 dev va") == 0);
        const auto second = nlohmann::json::parse(ReadLine(out), nullptr, false);
        // The line names the interface behind the change: va got the address, vb none.
        const auto named = [](const std::string& name) {
            return nlohmann::json::array({{{"name", name}, {"index", ::if_nametoindex("va")}}});
        };
        CHILD_EXPECT(c, second == nlohmann::json({{"event", "interface"},
                                                  {"change", "added"},
                                                  {"interfaces", named("va")}}));
        const unsigned int vaIndex = ::if_nametoindex("va");
        CHILD_EXPECT(c, Sh("ip link del va") == 0);
        const auto third = nlohmann::json::parse(ReadLine(out), nullptr, false);
        CHILD_EXPECT(c, third == nlohmann::json({{"event", "interface"},
                                                 {"change", "removed"},
                                                 {"interfaces", nlohmann::json::array(
                                                      {{{"name", "va"}, {"index", vaIndex}}})}}));
        CHILD_EXPECT(c, ReadLine(out).empty());
        CHILD_EXPECT(c, ExitCode(::pclose(out)) == 0);
    });
}

TEST(NetmonCommand, TimeOutBeforeTheCountExitsThree) {
    if (!HaveTool()) GTEST_SKIP() << "build the ovrt target first";
    RunInOwnNetns([](ChildChecks& c) {
        FILE* out = ::popen(Tool("--count 5 --timeout 2").c_str(), "r");
        if (!CHILD_EXPECT(c, out != nullptr)) return;
        CHILD_EXPECT(c, ReadLine(out) == "network reachable");
        CHILD_EXPECT(c, ReadLine(out).empty());
        CHILD_EXPECT(c, ExitCode(::pclose(out)) == 3);
    });
}

TEST(NetmonCommand, SigtermEndsItWithExitZero) {
    if (!HaveTool()) GTEST_SKIP() << "build the ovrt target first";
    RunInOwnNetns([](ChildChecks& c) {
        int fds[2];
        if (!CHILD_EXPECT(c, ::pipe(fds) == 0)) return;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::setenv("OVRUNTIME_PROBE_HOST", "localhost", 1);
            ::execl(OVRT_TOOL_PATH, OVRT_TOOL_PATH, "netmon", "--timeout", "20",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        FILE* out = ::fdopen(fds[0], "r");
        CHILD_EXPECT(c, ReadLine(out) == "network reachable");
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        CHILD_EXPECT(c, ExitCode(status) == 0);
        std::fclose(out);
    });
}

TEST(NetmonCommand, UsageErrorsExitTwo) {
    if (!HaveTool()) GTEST_SKIP() << "build the ovrt target first";
    for (const char* args :
         {"--count 0", "--count x", "--timeout -1", "--bogus", "--count 1 --count 2"}) {
        const int status = std::system((Tool(args) + " >/dev/null 2>&1").c_str());
        EXPECT_EQ(ExitCode(status), 2) << args;
    }
    EXPECT_EQ(ExitCode(std::system((Tool("--help") + " >/dev/null 2>&1").c_str())), 0);
}

}  // namespace
