// `ovrt service` in one process, `ovrt register`, `ovrt find` and the provider demo in others.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "runtime/runtime_test_util.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// A child `ovrt` process with its stdout and stderr on pipes.
class Tool {
public:
    explicit Tool(std::vector<std::string> args) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::string tool = OVRT_TOOL_PATH;  // a named string: GCC 12 misjudges a temporary here
        std::vector<char*> argv = {tool.data()};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The children's records go nowhere rather than into the machine's log.
        std::vector<std::string> env = {"OVRUNTIME_JOURNAL_SOCKET=/nonexistent",
                                        "OVRUNTIME_SYSLOG_SOCKET=/nonexistent"};
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (::posix_spawn(&pid_, OVRT_TOOL_PATH, &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Tool() {
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    // The next line of stdout within `wait`, without its newline.
    std::optional<std::string> Line(std::chrono::milliseconds wait = 3000ms) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const std::size_t nl = outText.find('\n', consumed_);
            if (nl != std::string::npos) {
                std::string line = outText.substr(consumed_, nl - consumed_);
                consumed_ = nl + 1;
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readSome(out_, outText, left)) return std::nullopt;
        }
    }
    // Waits for the exit (killing the child after `wait`) and collects the rest of its output.
    int Finish(std::chrono::milliseconds wait = 10000ms) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (readSome(out_, outText, 20ms) || readSome(err_, errText, 20ms) || !exited()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status_, 0);
                return -1;
            }
        }
        while (readSome(out_, outText, 0ms) || readSome(err_, errText, 0ms)) {
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    void Signal(int sig) { ::kill(pid_, sig); }
    bool ok() const { return pid_ > 0; }

    std::string outText, errText;

private:
    bool exited() {
        if (status_ >= 0) return true;
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) == pid_) status_ = st;
        return status_ >= 0;
    }
    static bool readSome(int fd, std::string& into, std::chrono::milliseconds wait) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        into.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int status_ = -1;
    int out_ = -1, err_ = -1;
    std::size_t consumed_ = 0;
};

struct Result {
    int exit;
    std::string out, err;
};

Result RunTool(std::vector<std::string> args) {
    Tool t(std::move(args));
    const int exit = t.Finish();
    return {exit, t.outText, t.errText};
}

// A running `ovrt service` on a free port.
struct Service {
    Tool tool{{"service", "--port", "0", "--events"}};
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

    Result none = RunTool({"find", "5", "--service-port", p});
    EXPECT_EQ(none.exit, 3) << none.err;
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("no provider of type 5 is registered"), std::string::npos);

    Result reg = RunTool({"register", "5", "40000", "--service-port", p});
    EXPECT_EQ(reg.exit, 0) << reg.err;
    EXPECT_EQ(reg.out, "registered type 5 at port 40000\n");
    EXPECT_EQ(RunTool({"find", "5", "--service-port", p}).out, "40000\n");

    // A re-registration replaces the port.
    EXPECT_EQ(RunTool({"register", "5", "40001", "--service-port", p}).exit, 0);
    Result found = RunTool({"find", "5", "--json", "--service-port", p});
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
    EXPECT_EQ(ovtest::GetU32(accepted->payload, 4), 2U);
    rttest::Datagram ack;  // as a client does, with the identifier it was given
    ack.msgType = rttest::kAck;
    ack.seqNum = accepted->seqNum;
    ack.peerId = static_cast<std::uint16_t>(ovtest::GetU32(accepted->payload, 0) & 0xFFFF);
    client.SendTo(ack, to);

    service.tool.Signal(SIGTERM);
    auto reset = client.ReceiveType(rttest::kRst);
    ASSERT_TRUE(reset);
    EXPECT_EQ(service.tool.Finish(), 0);
    const std::string& log = service.tool.outText;
    EXPECT_NE(log.find("find type 5 -> none\n"), std::string::npos) << log;
    EXPECT_NE(log.find("register type 5 -> port 40001 (replaces 40000)\n"), std::string::npos);
    EXPECT_NE(log.find("runtime service stopped\n"), std::string::npos);
}

TEST(RuntimeTool, ProviderRegistersItselfAndTheModuleReachesIt) {
    Service service;
    ASSERT_FALSE(service.port.empty());
    Tool provider(
        {"provider", "9", "--count", "3", "--run-for", "10", "--service-port", service.port});
    auto serving = provider.Line();
    ASSERT_TRUE(serving);
    EXPECT_EQ(serving->rfind("provider: type 9 serving on 127.0.0.1:", 0), 0U) << *serving;
    EXPECT_EQ(provider.Line(), "provider: registered with the runtime service");

    Result module = RunTool({"send-provider", "9", "--service-port", service.port});
    EXPECT_EQ(module.exit, 0) << module.err;
    EXPECT_NE(module.out.find("module: sent message 2000, acknowledged\n"), std::string::npos);
    EXPECT_NE(module.out.find("module: sent message 2001, acknowledged\n"), std::string::npos);

    EXPECT_EQ(provider.Finish(), 0);
    const std::string& out = provider.outText;
    const auto start = out.find("provider: start request (message 2000)");
    const auto done = out.find("(message 2001)");
    const auto gone = out.find("(disconnected)");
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
    ASSERT_TRUE(silent.ok());
    Result timeout = RunTool({"register", "5", "1", "--timeout", "0.5", "--service-port",
                              std::to_string(silent.port())});
    EXPECT_EQ(timeout.exit, 1);
    EXPECT_NE(timeout.err.find("OV_E_TIMEOUT (-9982)"), std::string::npos) << timeout.err;

    // A second service on a taken port.
    Result taken = RunTool({"service", "--port", std::to_string(silent.port())});
    EXPECT_EQ(taken.exit, 1);
    EXPECT_NE(taken.err.find("OV_E_PORT_IN_USE (-9980)"), std::string::npos) << taken.err;

    struct Usage {
        std::vector<std::string> args;
    };
    const Usage usages[] = {
        {{"register", "5"}}, {{"register", "5", "70000"}},      {{"register", "-1", "5"}},
        {{"find", "x"}},     {{"find", "5", "--timeout", "0"}}, {{"service", "--port", "65535"}},
    };
    for (const Usage& u : usages) {
        SCOPED_TRACE(u.args[0] + " " + u.args[1]);
        EXPECT_EQ(RunTool(u.args).exit, 2);
    }
    Result help = RunTool({"find", "--help"});
    EXPECT_EQ(help.exit, 0);
    EXPECT_NE(help.out.find("usage: ovrt find TYPE"), std::string::npos);
}

// Without a port both sides use identity 2's fixed port, 30501.
TEST(RuntimeToolFixedPort, ServiceAndClientMeetOnTheIdentityPort) {
    Tool service({"service"});
    auto first = service.Line();
    if (!first) {
        EXPECT_EQ(service.Finish(), 1);
        GTEST_SKIP() << "port 30501 is taken on this machine: " << service.errText;
    }
    EXPECT_EQ(*first, "runtime service listening on 127.0.0.1:30501");
    EXPECT_EQ(RunTool({"register", "5", "40000"}).exit, 0);
    EXPECT_EQ(RunTool({"find", "5"}).out, "40000\n");
    service.Signal(SIGINT);
    EXPECT_EQ(service.Finish(), 0);
}

}  // namespace
