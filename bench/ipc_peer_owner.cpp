// What the owner check costs, and only at identification: the lookup of a socket's owner alone,
// and a whole identification (request, acknowledgement, answer, then the server drops the
// peer) with and without a peer gate, the bare one being the floor the gate adds to.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <list>
#include <memory>
#include <utility>

#include "ipc/core_options.h"
#include "ipc/peer_gate.h"
#include "ipc/transport_msg.h"
#include "platform/ipc/socket_owner.h"

namespace {

constexpr auto kService = static_cast<IPC_IDENTITY>(70);
constexpr auto kUser = static_cast<IPC_IDENTITY>(3);

class Quiet : public IIPCCallback {
public:
    void OnPeerStateChanged(IPC_IDENTITY, unsigned short, IPC_CONN_STATE) override {}
    void OnMsgRecv(const IPC_MESSAGE&, IPC_IDENTITY, unsigned short) override {}
    void OnAckMsgRecv(unsigned int) override {}
};

int BoundSocket(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

void BM_OwnerLookup(benchmark::State& state) {
    std::uint16_t port = 0;
    const int fd = BoundSocket(port);
    ov::platform::SocketOwner owner;
    for (auto _ : state) {
        const std::error_code ec = ov::platform::UdpSocketOwner(
            {INADDR_LOOPBACK, port}, {INADDR_LOOPBACK, 40000}, state.range(0) != 0, owner);
        if (ec) state.SkipWithError(ec.message().c_str());
        benchmark::DoNotOptimize(owner);
    }
    ::close(fd);
}
BENCHMARK(BM_OwnerLookup)->ArgName("groups")->Arg(0)->Arg(1);

// One identification, answered, then the peer dropped by the server (whose reset is read), so
// that every round is a new peer. range(0): 0 bare, 1 with a gate that lets anyone in.
void BM_Identification(benchmark::State& state) {
    Quiet quiet;
    OV_STATUSCODE status = OV_E_FAIL;
    ov::ipc::ServerOptions options{kService, &quiet, 0, nullptr};
    if (state.range(0) != 0) {
        std::vector<std::string> unknown;
        options.peerGate =
            std::make_shared<ov::ipc::PeerGate>(ov::ipc::PeerPolicy::Parse("*", unknown), 1024);
    }
    const std::unique_ptr<CIPCServer> made = ov::ipc::ServerMaker::Make(options, status);
    if (!made) {
        state.SkipWithError("no server");
        return;
    }
    CIPCServer& server = *made;
    server.Start(std::list<std::pair<IPC_IDENTITY, bool>>{{kUser, true}}, 0);
    std::uint16_t port = 0;
    const int fd = BoundSocket(port);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(server.BoundPort());
    unsigned char request[36] = {1, 0};
    request[8] = ov::ipc::eIDENTIFICATION_REQ;
    request[20] = 12;
    request[28] = kUser;
    unsigned char buf[64];
    for (auto _ : state) {
        ::sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        std::uint16_t id = 0;
        while (id == 0) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n < 0) {
                state.SkipWithError("no answer");
                break;
            }
            if (n >= 36 && buf[8] == ov::ipc::eIDENTIFICATION_RSP)
                id = static_cast<std::uint16_t>(buf[24] | buf[25] << 8);
        }
        if (id == 0) break;
        server.DisconnectPeer(id);
        ::recv(fd, buf, sizeof buf, 0);  // its reset
    }
    ::close(fd);
}
BENCHMARK(BM_Identification)->ArgName("gate")->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
