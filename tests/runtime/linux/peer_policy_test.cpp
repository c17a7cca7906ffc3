// Who may use the runtime service, and whom its clients trust to answer, with real processes of
// other users: `ovrt` run as nobody and daemon through setpriv, and forked children that drop to
// nobody. All of it needs root (CI runs as root); each case says so and skips without it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ovruntime/ipc.h"
#include "ovruntime/runtime_messages.h"
#include "ovruntime/runtime_service.h"
#include "runtime/runtime_test_util.h"
#include "support/env.h"
#include "support/linux/other_user.h"
#include "support/tool_process.h"

namespace {

using namespace std::chrono_literals;
using ovtest::Outcome;
using ovtest::RunTool;
using ovtest::Spawn;
using ovtest::ToolProcess;

constexpr uid_t kNobody = 65534;

#define REQUIRE_ROOT()     \
    if (!ovtest::IsRoot()) \
    GTEST_SKIP() << "needs root: it runs processes as other users (CI runs as root)"

Spawn Tool(std::vector<std::string> args, std::vector<std::string> env = {},
           const char* user = nullptr, const char* group = nullptr) {
    Spawn s;
    s.args = std::move(args);
    s.env = std::move(env);
    if (user != nullptr) {
        s.asUser = user;
        s.asGroup = group;
    }
    return s;
}

// `ovrt service` on a free port, run as `user` when given.
struct Service {
    ToolProcess tool;
    std::string port;

    explicit Service(std::vector<std::string> env = {}, const char* user = nullptr,
                     const char* group = nullptr)
        : tool(Tool({"service", "--port", "0"}, std::move(env), user, group)) {
        auto first = tool.Line();
        const std::string prefix = "runtime service listening on 127.0.0.1:";
        if (first && first->rfind(prefix, 0) == 0) port = first->substr(prefix.size());
    }
};

Outcome Register(const std::string& port, const char* user = nullptr, const char* group = nullptr) {
    return RunTool(Tool({"register", "5", "40000", "--service-port", port}, {}, user, group));
}

// A link state seen by a client, for waiting on it.
class LinkState : public IIPCCallback {
public:
    void OnPeerStateChanged(IPC_IDENTITY, unsigned short, IPC_CONN_STATE s) override {
        state = s;
        ++changes;
    }
    void OnMsgRecv(const IPC_MESSAGE&, IPC_IDENTITY, unsigned short) override {}
    void OnAckMsgRecv(unsigned int) override {}
    std::atomic<int> state{-1};
    std::atomic<int> changes{0};
};

// The library's own client: connects to `port` and, when connected, asks the service once.
// Returns the final link state (2 connected and answered, 0 refused), -1 on no answer.
int ConnectAndAsk(unsigned short port) {
    LinkState link;
    OV_STATUSCODE status = OV_E_FAIL;
    CIPCClient client(IPC_IDENTITY_RUNTIME_CLIENT, &link, status, 65535);
    if (status != OV_S_OK || client.ConnectAsync(IPC_IDENTITY_RUNTIME_SERVICE, -1, 0, port) != 0)
        return -1;
    if (!ovtest::WaitUntil([&] { return link.changes > 0; }, 5000ms)) return -1;
    if (link.state != IPC_CONNECTED) return link.state;
    IPC_MESSAGE rsp;
    const auto req =
        OVRuntime::FindContextProviderReqMsg(static_cast<OVRuntime::CONTEXT_PROVIDER_TYPE>(5))
            .GetIPCMessage();
    return client.SendRequestAndWait(*req, rsp, 5) == OV_S_OK ? IPC_CONNECTED : -1;
}

// In a child: a fresh UDP socket on `address`, identified to the service as a runtime client
// and, when accepted, acknowledged as a client does. Returns 1 accepted, 0 refused, -1 no
// answer; the socket stays open in `fd`.
int IdentifyOnce(std::uint32_t address, std::uint16_t servicePort, const ovtest::Bytes& request,
                 int& fd) {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(address);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(servicePort);
    if (::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to) < 0)
        return -1;
    unsigned char buf[64];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return -1;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 24) continue;
        if (buf[8] != ov::ipc::eIDENTIFICATION_RSP) continue;  // the acknowledgement comes first
        if (n < 36) return -1;
        if (buf[28] == IPC_IDENTITY_NONE) return 0;
        // The acknowledgement of the answer: its header, type ACK, our identifier, no payload.
        buf[8] = ov::ipc::eACK_MSG;
        buf[4] = buf[24];
        buf[5] = buf[25];
        buf[20] = buf[21] = buf[22] = buf[23] = 0;
        ::sendto(fd, buf, 24, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        return 1;
    }
}

ovtest::Bytes IdentRequest() {
    return ovtest::Datagram(1, 0, ov::ipc::eIDENTIFICATION_REQ, 0, 0,
                            ovtest::IdentRecord(0, IPC_IDENTITY_RUNTIME_CLIENT, 0xFFFFFFFF));
}

// The environment the in-process service reads, set for one test.
using Setting = ovtest::ScopedEnv;

// The in-process service on a port the system chooses, made as the test's settings say, and the
// identification request of a raw client of it.
struct Running {
    OV_STATUSCODE status = OV_E_FAIL;
    OVRuntime::CRuntimeService service{0, status, 0};
    const std::uint16_t port = service.GetPort();
    const ovtest::Bytes request = IdentRequest();
};

}  // namespace

TEST(PeerPolicyTool, OnlyAllowedUsersRegister) {
    REQUIRE_ROOT();
    Service service({"OVRUNTIME_ALLOWED_PEERS=root"});
    ASSERT_FALSE(service.port.empty()) << service.tool.err;
    const Outcome asNobody = Register(service.port, "nobody", "nogroup");
    EXPECT_NE(asNobody.exit, 0);
    EXPECT_NE(asNobody.err.find("refused"), std::string::npos) << asNobody.err;
    EXPECT_EQ(asNobody.out, "");
    const Outcome asRoot = Register(service.port);
    EXPECT_EQ(asRoot.exit, 0) << asRoot.err;
    EXPECT_EQ(asRoot.out, "registered type 5 at port 40000\n");
}

TEST(PeerPolicyTool, AGroupLetsItsMembersInAndNoOneElse) {
    REQUIRE_ROOT();
    Service service({"OVRUNTIME_ALLOWED_PEERS=@nogroup"});
    ASSERT_FALSE(service.port.empty()) << service.tool.err;
    const Outcome member = Register(service.port, "nobody", "nogroup");
    EXPECT_EQ(member.exit, 0) << member.err;
    const Outcome stranger = Register(service.port, "daemon", "daemon");
    EXPECT_NE(stranger.exit, 0);
    EXPECT_NE(stranger.err.find("refused"), std::string::npos) << stranger.err;
}

// Another user binds a port and answers as the service: neither the tool nor the library's
// client takes its answer; the real service, run by root, is taken.
TEST(PeerPolicyTool, ClientsTrustOnlyTheServiceUsersAnswer) {
    REQUIRE_ROOT();
    Service fake({}, "nobody", "nogroup");
    ASSERT_FALSE(fake.port.empty()) << fake.tool.err;
    const Outcome found = RunTool(Tool({"find", "5"}, {"OVRUNTIME_SERVICE_PORT=" + fake.port}));
    EXPECT_NE(found.exit, 0);
    EXPECT_EQ(found.out, "");
    const auto fakePort = static_cast<unsigned short>(std::stoi(fake.port));
    EXPECT_EQ(ConnectAndAsk(fakePort), IPC_DISCONNECTED);

    // Unless that user is named as the service's.
    {
        Setting serviceUser("OVRUNTIME_SERVICE_USER", "nobody");
        EXPECT_EQ(ConnectAndAsk(fakePort), IPC_CONNECTED);
        const Outcome named = RunTool(Tool({"find", "5"}, {"OVRUNTIME_SERVICE_PORT=" + fake.port,
                                                           "OVRUNTIME_SERVICE_USER=nobody"}));
        EXPECT_EQ(named.exit, 3) << named.err;  // answered: no provider of type 5
    }

    Service real;
    ASSERT_FALSE(real.port.empty()) << real.tool.err;
    EXPECT_EQ(ConnectAndAsk(static_cast<unsigned short>(std::stoi(real.port))), IPC_CONNECTED);
    const Outcome answered = RunTool(Tool({"find", "5"}, {"OVRUNTIME_SERVICE_PORT=" + real.port}));
    EXPECT_EQ(answered.exit, 3) << answered.err;
}

// A refused user is logged once per socket, by name, however often that socket asks.
TEST(PeerPolicyService, ARefusalIsLoggedOncePerPeerNamingTheUser) {
    REQUIRE_ROOT();
    rttest::Logs().Mark();
    Setting allowed("OVRUNTIME_ALLOWED_PEERS", "root");
    Running running;
    ASSERT_EQ(running.status, OV_S_OK);
    ovtest::ChildAs child(kNobody, kNobody, [&](int report, int) {
        int fd = -1;
        const int first = IdentifyOnce(INADDR_LOOPBACK, running.port, running.request, fd);
        // The same socket asks again.
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(running.port);
        ::sendto(fd, running.request.data(), running.request.size(), 0,
                 reinterpret_cast<sockaddr*>(&to), sizeof to);
        unsigned char buf[64];
        int second = -1;
        for (int i = 0; i < 2 && second < 0; ++i) {  // its acknowledgement, then the answer
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            if (::recv(fd, buf, sizeof buf, 0) >= 36 && buf[8] == ov::ipc::eIDENTIFICATION_RSP)
                second = buf[28] == IPC_IDENTITY_NONE ? 0 : 1;
        }
        ovtest::Report(report, static_cast<std::uint32_t>(first + 1));
        ovtest::Report(report, static_cast<std::uint32_t>(second + 1));
        return 0;
    });
    EXPECT_EQ(child.Read(), 1U);  // refused
    EXPECT_EQ(child.Read(), 1U);  // refused again
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_TRUE(rttest::Logs().WaitFor("user nobody (65534) is not an allowed peer"));
    EXPECT_EQ(rttest::Logs().Count("is not an allowed peer"), 1U);
    EXPECT_EQ(ConnectAndAsk(running.port), IPC_CONNECTED);  // root is
}

// The burst that used to fill the peer table: fresh sockets of one user that identify,
// acknowledge and close. Their closed sockets are evicted when the user reaches its bound, so
// every one of them is accepted, the user never holds more than the bound, and a root client
// is served throughout.
TEST(PeerPolicyService, ABurstOfOneUsersFreshSocketsShutsOutNoOne) {
    REQUIRE_ROOT();
    constexpr std::uint32_t kBurst = 3000;
    constexpr std::size_t kBound = 32;
    Setting bound("OVRUNTIME_PEERS_PER_USER", std::to_string(kBound));
    Running running;
    ASSERT_EQ(running.status, OV_S_OK);

    ovtest::ChildAs burst(kNobody, kNobody, [&](int report, int) {
        std::uint32_t accepted = 0;
        for (std::uint32_t i = 0; i < kBurst; ++i) {
            // 127.20-23.x.y, a fresh address and port each time.
            const std::uint32_t address = (127U << 24) | ((20U + i % 4) << 16) |
                                          (((i / 4) >> 8 & 0xFF) << 8) | (((i / 4) & 0xFF) + 1);
            int fd = -1;
            if (IdentifyOnce(address, running.port, running.request, fd) == 1) ++accepted;
            if (fd >= 0) ::close(fd);
        }
        ovtest::Report(report, accepted);
        return 0;
    });
    int served = 0, failed = 0;
    std::size_t mostHeld = 0;
    std::atomic<bool> done{false};
    std::optional<std::uint32_t> accepted;
    std::thread reader([&] {
        accepted = burst.Read();
        done = true;
    });
    while (!done) {
        (ConnectAndAsk(running.port) == IPC_CONNECTED ? served : failed) += 1;
        mostHeld = std::max(mostHeld, running.service.ConnectedClients());
    }
    reader.join();
    EXPECT_EQ(burst.Wait(), 0);
    EXPECT_EQ(accepted, kBurst);
    EXPECT_EQ(failed, 0);
    EXPECT_GE(served, 1);
    // nobody's peers, and the root clients (each gone once it was served, or about to go).
    EXPECT_LE(mostHeld, kBound + 2);
    std::cout << "burst of " << kBurst << " fresh sockets as nobody: " << *accepted
              << " accepted, at most " << mostHeld << " peers held; root clients served " << served
              << ", refused " << failed << "\n";
}

// A user that keeps its sockets open is held to its bound; others still get in.
TEST(PeerPolicyService, AUserThatHoldsItsSocketsOpenIsHeldToItsBound) {
    REQUIRE_ROOT();
    constexpr std::size_t kBound = 8;
    Setting bound("OVRUNTIME_PEERS_PER_USER", std::to_string(kBound));
    rttest::Logs().Mark();
    Running running;
    ASSERT_EQ(running.status, OV_S_OK);
    ovtest::ChildAs holder(kNobody, kNobody, [&](int report, int hold) {
        std::uint32_t accepted = 0, refused = 0;
        int fds[kBound + 4];
        for (std::size_t i = 0; i < kBound + 4; ++i) {
            const int r = IdentifyOnce(INADDR_LOOPBACK, running.port, running.request, fds[i]);
            accepted += r == 1;
            refused += r == 0;
        }
        ovtest::Report(report, accepted);
        ovtest::Report(report, refused);
        ovtest::Hold(hold);  // every socket stays open until the test is done
        return 0;
    });
    EXPECT_EQ(holder.Read(), kBound);
    EXPECT_EQ(holder.Read(), 4U);
    EXPECT_TRUE(rttest::Logs().WaitFor("User nobody (65534) holds 8 peers"));
    EXPECT_EQ(ConnectAndAsk(running.port), IPC_CONNECTED);
    EXPECT_EQ(holder.Wait(), 0);
}
