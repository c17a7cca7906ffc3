// `ovrt service` in one process, `ovrt register`, `ovrt find` and the provider demo in others.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "runtime/runtime_test_util.h"
#include "support/tool_process.h"

namespace {

using ovtest::Outcome;
using ovtest::RunTool;
using ovtest::ToolProcess;

// Drives the command line tool as real processes and checks exit statuses and printed text.
// Long-running roles are ToolProcess objects, read line by line, ended with a signal or by
// themselves, then collected with Finish; one-shot commands go through RunTool, which yields exit
// status and both outputs at once. Most tests start a Service first, because its first output line
// carries the port that later commands need in --service-port. A raw UDP peer stands in where a
// test needs a client or a port holder that no tool command provides.
ovtest::Spawn Args(std::vector<std::string> args) {
    ovtest::Spawn s;
    s.args = std::move(args);
    return s;
}

// A running `ovrt service` on a free port.
struct Service {
    // Started by the member initializer, so the process already runs when the constructor body
    // reads its first line.
    ToolProcess tool{Args({"service", "--port", "0", "--events"})};
    std::string port;

    Service() {
        auto first = tool.Line();
        const std::string prefix = "runtime service listening on 127.0.0.1:";
        if (first && first->rfind(prefix, 0) == 0) port = first->substr(prefix.size());
    }
};

TEST(RuntimeTool, RegisterAndFindAgainstTheServiceProcess) {
    Service service;
    ASSERT_FALSE(service.port.empty());
    const std::string& p = service.port;

    Outcome none = RunTool({"find", "5", "--service-port", p});
    // Status 3 means that the lookup worked but found no provider; the tests below expect 1 for
    // runtime failures and 2 for usage errors.
    EXPECT_EQ(none.exit, 3) << none.err;
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("no provider of type 5 is registered"), std::string::npos);

    Outcome reg = RunTool({"register", "5", "40000", "--service-port", p});
    EXPECT_EQ(reg.exit, 0) << reg.err;
    EXPECT_EQ(reg.out, "registered type 5 at port 40000\n");
    EXPECT_EQ(RunTool({"find", "5", "--service-port", p}).out, "40000\n");

    // A re-registration replaces the port.
    EXPECT_EQ(RunTool({"register", "5", "40001", "--service-port", p}).exit, 0);
    Outcome found = RunTool({"find", "5", "--json", "--service-port", p});
    EXPECT_EQ(found.exit, 0);
    EXPECT_EQ(found.out, "{\"port\":40001,\"type\":5}\n");

    // A client still connected when the service is told to stop gets its reset.
    rttest::RawPeer client;
    const ovtest::UdpEndpoint to{ovtest::kLoopback, static_cast<std::uint16_t>(std::stoi(p))};
    rttest::Datagram ident;
    ident.msgType = rttest::kIdentReq;
    ident.payload = ovtest::IdentRecord(0, 3, 0);
    client.SendTo(ident, to);
    auto accepted = client.ReceiveType(rttest::kIdentRsp);
    ASSERT_TRUE(accepted);
    // The second word of the answer is the identity of the side that answers: 2, the service.
    EXPECT_EQ(ovtest::GetU32(accepted->payload, 4), 2U);
    rttest::Datagram ack;  // as a client does, with the identifier it was given
    ack.msgType = rttest::kAck;
    ack.seqNum = accepted->seqNum;
    // The identifier travels as a 32-bit word in the payload but as 16 bits in the datagram
    // header, hence the mask.
    ack.peerId = static_cast<std::uint16_t>(ovtest::GetU32(accepted->payload, 0) & 0xFFFF);
    client.SendTo(ack, to);

    service.tool.Signal(SIGTERM);
    // The raw client never answers this reset, and the service must still exit with 0.
    auto reset = client.ReceiveType(rttest::kRst);
    ASSERT_TRUE(reset);
    EXPECT_EQ(service.tool.Finish(), 0);
    // Read after Finish, when the process has ended, so that the closing "stopped" line is
    // included.
    const std::string& log = service.tool.out;
    EXPECT_NE(log.find("find type 5 -> none\n"), std::string::npos) << log;
    EXPECT_NE(log.find("register type 5 -> port 40001 (replaces 40000)\n"), std::string::npos);
    EXPECT_NE(log.find("runtime service stopped\n"), std::string::npos);
}

TEST(RuntimeTool, ProviderRegistersItselfAndTheModuleReachesIt) {
    Service service;
    ASSERT_FALSE(service.port.empty());
    ToolProcess provider(
        Args({"provider", "9", "--count", "3", "--run-for", "10", "--service-port", service.port}));
    auto serving = provider.Line();
    ASSERT_TRUE(serving);
    EXPECT_EQ(serving->rfind("provider: type 9 serving on 127.0.0.1:", 0), 0U) << *serving;
    // Waiting for this line puts the registration before the module's lookup, which could
    // otherwise find no provider and exit with 3.
    EXPECT_EQ(provider.Line(), "provider: registered with the runtime service");

    Outcome module = RunTool({"send-provider", "9", "--service-port", service.port});
    EXPECT_EQ(module.exit, 0) << module.err;
    EXPECT_NE(module.out.find("module: sent message 2000, acknowledged\n"), std::string::npos);
    EXPECT_NE(module.out.find("module: sent message 2001, acknowledged\n"), std::string::npos);

    // The test sends the provider no signal; it has to end on its own with status 0.
    EXPECT_EQ(provider.Finish(), 0);
    const std::string& out = provider.out;
    const auto start = out.find("provider: start request (message 2000)");
    const auto done = out.find("(message 2001)");
    const auto gone = out.find("(disconnected)");
    // The positions are checked before they are compared: npos is the largest value, so a missing
    // "(disconnected)" would otherwise pass as coming last.
    ASSERT_NE(start, std::string::npos) << out;
    ASSERT_NE(done, std::string::npos) << out;
    ASSERT_NE(gone, std::string::npos) << out;
    EXPECT_LT(start, done);
    EXPECT_LT(done, gone);

    EXPECT_EQ(RunTool({"send-provider", "10", "--service-port", service.port}).exit, 3);
}

TEST(RuntimeTool, ErrorsAndExitStatuses) {
    // Nothing answers on a port that a silent socket holds: the wait ends at the time-out.
    rttest::RawPeer silent;
    // This socket stays bound to the end of the test, so it also serves as the port holder for the
    // second service below.
    ASSERT_TRUE(silent.ok());
    Outcome timeout = RunTool({"register", "5", "1", "--timeout", "0.5", "--service-port",
                               std::to_string(silent.port())});
    EXPECT_EQ(timeout.exit, 1);
    EXPECT_NE(timeout.err.find("OV_E_TIMEOUT (-9982)"), std::string::npos) << timeout.err;

    // A second service on a taken port.
    Outcome taken = RunTool({"service", "--port", std::to_string(silent.port())});
    EXPECT_EQ(taken.exit, 1);
    EXPECT_NE(taken.err.find("OV_E_PORT_IN_USE (-9980)"), std::string::npos) << taken.err;

    struct Usage {
        std::vector<std::string> args;
    };
    // A missing port, a port above 65535, a negative type, a type that is no number, a zero
    // time-out, and 65535, which fits 16 bits but is refused as a service port.
    const Usage usages[] = {
        {{"register", "5"}}, {{"register", "5", "70000"}},      {{"register", "-1", "5"}},
        {{"find", "x"}},     {{"find", "5", "--timeout", "0"}}, {{"service", "--port", "65535"}},
    };
    for (const Usage& u : usages) {
        // Reads two elements, so each row needs at least two arguments.
        SCOPED_TRACE(u.args[0] + " " + u.args[1]);
        EXPECT_EQ(RunTool(u.args).exit, 2);
    }
    Outcome help = RunTool({"find", "--help"});
    EXPECT_EQ(help.exit, 0);
    EXPECT_NE(help.out.find("usage: ovrt find TYPE"), std::string::npos);
}

// Without a port both sides use identity 2's fixed port, 30501.
TEST(RuntimeToolFixedPort, ServiceAndClientMeetOnTheIdentityPort) {
    ToolProcess service(Args({"service"}));
    auto first = service.Line();
    if (!first) {
        // Without a first line the process must have failed with status 1. Finish also has to come
        // before the skip message, which prints the collected stderr.
        EXPECT_EQ(service.Finish(), 1);
        GTEST_SKIP() << "port 30501 is taken on this machine: " << service.err;
    }
    EXPECT_EQ(*first, "runtime service listening on 127.0.0.1:30501");
    EXPECT_EQ(RunTool({"register", "5", "40000"}).exit, 0);
    EXPECT_EQ(RunTool({"find", "5"}).out, "40000\n");
    // SIGINT here and SIGTERM in the first test must both lead to a normal exit.
    service.Signal(SIGINT);
    EXPECT_EQ(service.Finish(), 0);
}

}  // namespace
