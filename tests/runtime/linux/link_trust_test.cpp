// A link's trust outlives neither side's socket. Another local user (nobody, in a forked child)
// waits for a root peer to die without a reset and binds its address in its place: the runtime
// service never takes that user's datagrams as the dead client's, and the runtime client never
// hands that user's answers to its caller and finds the real service again once it is back. Both
// with peers of this library and with peers that write the reserved fields as zero. All of it
// needs root (CI runs as root); each case skips without it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ovruntime/ipc.h"
#include "ovruntime/runtime.h"
#include "ovruntime/runtime_messages.h"
#include "ovruntime/runtime_service.h"
#include "runtime/runtime_test_util.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/linux/other_user.h"
#include "support/tool_process.h"

namespace {

using namespace std::chrono_literals;
using OVRuntime::CONTEXT_PROVIDER_TYPE;
using OVRuntime::Endpoint;
using OVRuntime::OrvantaRuntime;

constexpr uid_t kNobody = 65534;
constexpr std::uint32_t kFakePort = 6666;  // what the other user answers every find with

#define REQUIRE_ROOT()     \
    if (!ovtest::IsRoot()) \
    GTEST_SKIP() << "needs root: it runs the other side as another user (CI runs as root)"

// --- Raw sockets, for the forked children (system calls only) and for the raw peers. ---

int BoundSocket(std::uint16_t port, const char* device = nullptr) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    if (device != nullptr &&
        ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device, std::strlen(device)) != 0) {
        ::close(fd);
        return -1;
    }
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    self.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::uint16_t PortOf(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

void SendTo(int fd, std::uint16_t port, const void* bytes, std::size_t size) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    ::sendto(fd, bytes, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// The next datagram of one of the types in `types` (header byte 8) within `ms`; its size, or 0.
std::size_t ReceiveType(int fd, std::initializer_list<unsigned char> types, unsigned char* buf,
                        std::size_t size, int ms) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return 0;
        const ssize_t n = ::recv(fd, buf, size, 0);
        if (n < 24) continue;
        for (unsigned char t : types)
            if (buf[8] == t) return static_cast<std::size_t>(n);
    }
}

void Put16(unsigned char* at, std::uint16_t v) {
    at[0] = static_cast<unsigned char>(v);
    at[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

// A header of `type` with `peerId`, `reserved`, message identifier `msgId` and `payload` bytes.
void Header(unsigned char* buf, std::uint32_t type, std::uint16_t peerId, std::uint16_t reserved,
            std::uint32_t msgId, std::uint32_t payload) {
    std::memset(buf, 0, 24);
    Put16(buf, 1);
    Put16(buf + 2, 77);
    Put16(buf + 4, peerId);
    Put16(buf + 6, reserved);
    Put32(buf + 8, type);
    Put32(buf + 16, msgId);
    Put32(buf + 20, payload);
}

// Identifies `fd` as a runtime client writing zero reserved fields, as a peer that knows only
// the wire format does, and acknowledges the answer. Its peer identifier, or 0 when refused.
std::uint16_t IdentifyRaw(int fd, std::uint16_t servicePort) {
    unsigned char req[36];
    Header(req, ov::ipc::eIDENTIFICATION_REQ, 0, 0, 0, 12);
    std::memset(req + 24, 0, 12);
    Put32(req + 28, IPC_IDENTITY_RUNTIME_CLIENT);
    Put32(req + 32, 0xFFFFFFFF);
    SendTo(fd, servicePort, req, sizeof req);
    unsigned char buf[64];
    if (ReceiveType(fd, {ov::ipc::eIDENTIFICATION_RSP}, buf, sizeof buf, 5000) < 36) return 0;
    if (buf[28] == IPC_IDENTITY_NONE) return 0;
    const auto id = static_cast<std::uint16_t>(buf[24] | buf[25] << 8);
    Header(buf, ov::ipc::eACK_MSG, id, 0, 0, 0);
    SendTo(fd, servicePort, buf, 24);
    return id;
}

// --- The service side. ---

// What the other user got for one attempt: a reset or refusal, an acceptance, or nothing.
enum Answer : std::uint32_t { kRefused = 1, kTaken = 2, kSilence = 3 };

// In a child as nobody: binds the dead client's port and, as that client's peer, registers
// type 77 at its own port (with a zero reserved field and with a guessed one), then identifies
// from there. Reports one Answer per attempt.
int TakeOverClient(std::uint16_t clientPort, std::uint16_t servicePort, std::uint16_t peerId,
                   int report) {
    const int fd = BoundSocket(clientPort);
    if (fd < 0) return 1;
    unsigned char buf[64];
    for (std::uint16_t guess : {std::uint16_t{0}, std::uint16_t{0x5A5A}}) {
        unsigned char reg[32];
        Header(reg, ov::ipc::eREQ_MSG, peerId, guess, 1000, 8);
        Put32(reg + 24, 77);
        Put32(reg + 28, 40077);
        SendTo(fd, servicePort, reg, sizeof reg);
        const std::size_t n =
            ReceiveType(fd, {ov::ipc::eRST_MSG, ov::ipc::eRSP_MSG}, buf, sizeof buf, 2000);
        ovtest::Report(report, n == 0 ? kSilence : buf[8] == ov::ipc::eRST_MSG ? kRefused : kTaken);
    }
    const std::uint16_t again = IdentifyRaw(fd, servicePort);
    ovtest::Report(report, again == 0 ? kRefused : kTaken);
    return 0;
}

// Counts the link callbacks of a client, for waiting on them.
class LinkState : public IIPCCallback {
public:
    void OnPeerStateChanged(IPC_IDENTITY, unsigned short, IPC_CONN_STATE s) override { state = s; }
    void OnMsgRecv(const IPC_MESSAGE&, IPC_IDENTITY, unsigned short) override {}
    void OnAckMsgRecv(unsigned int) override {}
    std::atomic<int> state{-1};
};

}  // namespace

// This library's runtime client on a port it names (args: service port, own port), identified
// and confirmed by one find; it then waits to be killed.
OVTEST_CHILD_ROLE(identified_runtime_client) {
    LinkState link;
    OV_STATUSCODE status = OV_E_FAIL;
    CIPCClient client(IPC_IDENTITY_RUNTIME_CLIENT, &link, status,
                      static_cast<unsigned short>(std::stoi(args.at(1))));
    if (status != OV_S_OK ||
        client.ConnectAsync(IPC_IDENTITY_RUNTIME_SERVICE, -1, 0,
                            static_cast<unsigned short>(std::stoi(args.at(0)))) != OV_S_OK)
        return 1;
    if (!ovtest::WaitUntil([&] { return link.state == IPC_CONNECTED; }, 5000ms)) return 2;
    IPC_MESSAGE rsp;
    const auto req =
        OVRuntime::FindContextProviderReqMsg(static_cast<CONTEXT_PROVIDER_TYPE>(5)).GetIPCMessage();
    if (client.SendRequestAndWait(*req, rsp, 5) != OV_S_OK) return 3;
    ovtest::TellParent("identified");
    ovtest::AwaitParentLine("never");
    return 0;
}

namespace {

// A free port of 127.0.0.1, for a peer that names its own.
std::uint16_t FreePort() {
    const int fd = BoundSocket(0);
    const std::uint16_t port = PortOf(fd);
    ::close(fd);
    return port;
}

// The peer identifier the service logged for its latest client.
std::uint16_t LoggedPeerId() {
    const auto record = rttest::Logs().WaitFor("(identity 3) connected");
    if (!record) return 0;
    const std::string text = record->text();
    const std::size_t at = text.find("Client ");
    return at == std::string::npos
               ? 0
               : static_cast<std::uint16_t>(std::stoul(text.substr(at + std::strlen("Client "))));
}

}  // namespace

// A root client identifies and dies without a reset; nobody binds its address and registers as
// that client, with its peer identifier: refused each time, and the directory is unchanged.
TEST(LinkTrust, ADeadClientsAddressTakenByAnotherUserChangesNothing) {
    REQUIRE_ROOT();
    ovtest::ScopedEnv allowed("OVRUNTIME_ALLOWED_PEERS", "root");
    for (const bool library : {true, false}) {
        SCOPED_TRACE(library ? "this library's client" : "a client writing zero reserved fields");
        rttest::Logs().Mark();
        OV_STATUSCODE status = OV_E_FAIL;
        OVRuntime::CRuntimeService service(0, status, 0);
        ASSERT_EQ(status, OV_S_OK);
        const std::uint16_t clientPort = FreePort();
        std::uint16_t peerId = 0;
        if (library) {
            ovtest::ChildProcess client(
                "identified_runtime_client",
                {std::to_string(service.GetPort()), std::to_string(clientPort)});
            ASSERT_TRUE(client.WaitForLine("identified"));
            peerId = LoggedPeerId();
            client.Kill();
        } else {
            const int fd = BoundSocket(clientPort);
            peerId = IdentifyRaw(fd, service.GetPort());
            ::close(fd);
        }
        ASSERT_NE(peerId, 0);
        ASSERT_EQ(service.ConnectedClients(), 1U);  // the dead one, not yet missed

        const std::uint16_t servicePort = service.GetPort();
        ovtest::ChildAs attacker(kNobody, kNobody, [&](int report, int) {
            return TakeOverClient(clientPort, servicePort, peerId, report);
        });
        EXPECT_EQ(attacker.Read(), kRefused) << "register with a zero reserved field";
        EXPECT_EQ(attacker.Read(), kRefused) << "register with a guessed reserved field";
        EXPECT_EQ(attacker.Read(), kRefused) << "identification from the dead client's address";
        EXPECT_EQ(attacker.Wait(), 0);
        EXPECT_EQ(service.Directory().count(77), 0U);
    }
}

// A root client's socket bound to the loopback device is judged by its owner like any other.
TEST(LinkTrust, ARootSocketBoundToTheLoopbackDeviceIsLetIn) {
    REQUIRE_ROOT();
    ovtest::ScopedEnv allowed("OVRUNTIME_ALLOWED_PEERS", "root");
    OV_STATUSCODE status = OV_E_FAIL;
    OVRuntime::CRuntimeService service(0, status, 0);
    ASSERT_EQ(status, OV_S_OK);
    const int fd = BoundSocket(0, "lo");
    ASSERT_GE(fd, 0);
    EXPECT_NE(IdentifyRaw(fd, service.GetPort()), 0);
    ::close(fd);
}

namespace {

// --- The client side. ---

// In a child as nobody: binds the dead service's port and answers everything as a service would
// (identification accepted, every find with kFakePort, every registration with success, every
// heartbeat echoed), repeating the reserved field of what it answers. Reports 1 once bound (0
// when it cannot bind), then, when released, how many requests it answered.
int AnswerEverything(std::uint16_t port, int report, int hold) {
    const int fd = BoundSocket(port);
    ovtest::Report(report, fd >= 0 ? 1 : 0);
    if (fd < 0) return 1;
    std::uint32_t answered = 0;
    unsigned char buf[2048];
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {hold, POLLIN, 0}};
        if (::poll(p, 2, 10000) <= 0 || p[1].revents != 0) break;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 24) continue;
        const auto reply = [&](std::size_t size) {
            ::sendto(fd, buf, size, 0, reinterpret_cast<sockaddr*>(&from), len);
        };
        const unsigned char type = buf[8];
        if (type == ov::ipc::eHEARTBEAT_MSG) {
            buf[8] = ov::ipc::eHEARTBEAT_ACK;
            reply(static_cast<std::size_t>(n));
        } else if (type == ov::ipc::eIDENTIFICATION_REQ && n == 36) {
            buf[8] = ov::ipc::eACK_MSG;
            Put32(buf + 20, 0);
            reply(24);
            buf[8] = ov::ipc::eIDENTIFICATION_RSP;
            Put32(buf + 20, 12);
            Put16(buf + 24, 0x4242);
            Put32(buf + 28, IPC_IDENTITY_RUNTIME_SERVICE);
            reply(36);
        } else if (type == ov::ipc::eREQ_MSG) {
            const std::uint32_t msgId = buf[16] | buf[17] << 8;
            buf[8] = ov::ipc::eACK_MSG;
            Put32(buf + 20, 0);
            reply(24);
            buf[8] = ov::ipc::eRSP_MSG;
            Put32(buf + 20, 4);
            Put32(buf + 24, msgId == 1002 ? kFakePort : 0);
            reply(28);
            ++answered;
        }
    }
    ovtest::Report(report, answered);
    return 0;
}

// `ovrt service` as root on `port` (0: a free one), and the port it serves on.
ovtest::Spawn ServiceCommand(std::uint16_t port) {
    ovtest::Spawn s;
    s.args = {"service", "--port", std::to_string(port), "--keepalive", "0"};
    return s;
}

struct ToolService {
    explicit ToolService(std::uint16_t wanted) : tool(ServiceCommand(wanted)) {
        const auto first = tool.Line();
        const std::string prefix = "runtime service listening on 127.0.0.1:";
        if (first && first->rfind(prefix, 0) == 0)
            port = static_cast<std::uint16_t>(std::stoi(first->substr(prefix.size())));
    }
    ovtest::ToolProcess tool;
    std::uint16_t port = 0;
};

// The runtime client started and connected, within a few seconds.
bool Started() {
    return ovtest::WaitUntil([] { return OrvantaRuntime::GetInstance().IsStarted(); }, 5000ms);
}

std::uint32_t Find(std::uint32_t type) {
    Endpoint found;
    OrvantaRuntime& rt = OrvantaRuntime::GetInstance();
    if (!rt.IsStarted() ||
        rt.FindContextProvider(static_cast<CONTEXT_PROVIDER_TYPE>(type), found) != OV_S_OK)
        return Endpoint::INVALID_PORT;
    return found.port;
}

// The hand-played service writing zero reserved fields: it accepts the client and answers its
// finds with `port` until it is told to stop.
class RawService {
public:
    explicit RawService(std::uint32_t port) : m_thread([this, port] { run(port); }) {}
    ~RawService() {
        m_stop = true;
        m_thread.join();
    }
    RawService(const RawService&) = delete;
    RawService& operator=(const RawService&) = delete;
    std::uint16_t Port() const { return m_service.sock.port(); }

private:
    void run(std::uint32_t port) {
        if (!m_service.Accept()) return;
        while (!m_stop) {
            const auto request = m_service.AwaitRequest(100ms);
            if (request) m_service.Respond(request->msgId, rttest::U32(port));
        }
    }
    rttest::FakeService m_service;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace

// The root runtime client finds through a service run by root; the service is killed without a
// reset and nobody answers on its port: none of nobody's answers reaches the caller, and once the
// real service is back the client finds through it again.
TEST(LinkTrust, AKilledServicesPortTakenByAnotherUserIsNeverBelieved) {
    REQUIRE_ROOT();
    for (const bool library : {true, false}) {
        SCOPED_TRACE(library ? "this library's service" : "a service writing zero reserved fields");
        std::uint16_t port = 0;
        {
            // First, the service that dies.
            std::optional<ToolService> tool;
            std::optional<RawService> raw;
            std::optional<ovtest::ScopedEnv> servicePort;
            if (library) {
                tool.emplace(0);
                port = tool->port;
            } else {
                raw.emplace(40001);
                port = raw->Port();
            }
            ASSERT_NE(port, 0);
            servicePort.emplace("OVRUNTIME_SERVICE_PORT", std::to_string(port));
            ASSERT_TRUE(Started());
            if (library) {
                ASSERT_EQ(OrvantaRuntime::GetInstance().RegisterContextProvider(
                              static_cast<CONTEXT_PROVIDER_TYPE>(5), Endpoint(40001)),
                          OV_S_OK);
            }
            ASSERT_EQ(Find(5), 40001U);
            if (tool) tool->tool.Signal(SIGKILL);
            if (tool) tool->tool.Finish();
            raw.reset();  // its socket closes without a reset
            servicePort.reset();
        }
        ovtest::ScopedEnv servicePort("OVRUNTIME_SERVICE_PORT", std::to_string(port));

        ovtest::ChildAs fake(kNobody, kNobody, [&](int report, int hold) {
            return AnswerEverything(port, report, hold);
        });
        ASSERT_EQ(fake.Read(), 1U) << "nobody could not bind the dead service's port";
        int finds = 0;
        int believed = 0;
        for (const auto until = std::chrono::steady_clock::now() + 1500ms;
             std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms)) {
            ++finds;
            if (Find(5) == kFakePort) ++believed;
        }
        fake.Release();
        const auto answered = fake.Read();
        EXPECT_EQ(fake.Wait(), 0);
        EXPECT_EQ(believed, 0) << "of " << finds << " finds";
        EXPECT_GE(answered.value_or(0), 1U) << "the client never asked nobody's socket";

        // The real service is back on its port.
        ToolService back(port);
        ASSERT_EQ(back.port, port) << back.tool.out;
        EXPECT_TRUE(ovtest::WaitUntil(
            [] {
                OrvantaRuntime& rt = OrvantaRuntime::GetInstance();
                return rt.IsStarted() &&
                       rt.RegisterContextProvider(static_cast<CONTEXT_PROVIDER_TYPE>(5),
                                                  Endpoint(40002)) == OV_S_OK;
            },
            10000ms));
        EXPECT_EQ(Find(5), 40002U);
        OrvantaRuntime::GetInstance().Stop();
    }
}
