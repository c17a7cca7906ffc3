// The one-client round trip of the Windows build beside its floor from the same process (Google
// Benchmark has no MinGW build): SendRequestAndWait to a server that answers at once, against a
// raw Winsock ping-pong of the same datagram size between two threads, the two interleaved so
// that the ratio holds on a noisy machine. Prints one line in Google Benchmark's counter form:
//   BM_RoundTrip ipc_p50_us=.. raw_floor_p50_us=.. ratio_p50=.. (mean and p99 beside them)
// Run under Wine by scripts/bench (DIR/bin/wine-run DIR/bin/bench_ipc_roundtrip.exe [ROUNDS]).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "ipc/transport_msg.h"
#include "ovruntime/ipc.h"
#include "support/ipc_echo.h"
#include "support/udp_floor.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kService = static_cast<IPC_IDENTITY>(70);
constexpr auto kUser = static_cast<IPC_IDENTITY>(3);
constexpr unsigned int kPayload = 8;  // a runtime request's size
constexpr std::size_t kDatagram = ov::ipc::kHeaderSize + kPayload;

class Connected : public IIPCCallback {
public:
    std::atomic<int> count{0};
    void OnPeerStateChanged(IPC_IDENTITY, unsigned short, IPC_CONN_STATE s) override {
        if (s == IPC_CONNECTED) ++count;
    }
    void OnMsgRecv(const IPC_MESSAGE&, IPC_IDENTITY, unsigned short) override {}
    void OnAckMsgRecv(unsigned int) override {}
};

struct Spread {
    double mean = 0;
    double p50 = 0;
    double p99 = 0;
};

Spread Summarise(std::vector<double>& ns) {
    Spread s;
    if (ns.empty()) return s;
    std::sort(ns.begin(), ns.end());
    double total = 0;
    for (const double v : ns) total += v;
    s.mean = total / static_cast<double>(ns.size());
    s.p50 = ns[ns.size() / 2];
    s.p99 = ns[std::min(ns.size() - 1, ns.size() * 99 / 100)];
    return s;
}

double Nanoseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::nano>(to - from).count();
}

int RoundTrips(int rounds) {
    ovbench::Echo echo;
    Connected connected;
    OV_STATUSCODE s = OV_E_FAIL;
    CIPCServer server(kService, &echo, s, 0);
    echo.server = &server;
    server.Start({{kUser, true}}, 0);
    CIPCClient client(kUser, &connected, s, 65535);
    // The runtime client's keepalive, so the per-datagram timer work is on the path.
    client.ConnectAsync(kService, -1, 500, server.BoundPort());
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (connected.count == 0 && Clock::now() < until) std::this_thread::yield();
    if (connected.count == 0) {
        std::fprintf(stderr, "bench_ipc_roundtrip: the client did not connect\n");
        return 1;
    }
    ovbench::RawPingPong raw{kDatagram};
    IPC_MESSAGE req;
    req.type = IPC_MSG_REQUEST;
    req.messageId = 1000;
    req.payloadLen = kPayload;
    req.payload = new unsigned char[kPayload]();
    long failures = 0;
    std::vector<double> rawNs;
    std::vector<double> ipcNs;
    for (int i = -100; i < rounds; ++i) {  // the first 100 warm both paths
        const auto t0 = Clock::now();
        raw.Once();
        const auto t1 = Clock::now();
        IPC_MESSAGE rsp;
        if (client.SendRequestAndWait(req, rsp, 5) != OV_S_OK) ++failures;
        const auto t2 = Clock::now();
        if (i < 0) continue;
        rawNs.push_back(Nanoseconds(t0, t1));
        ipcNs.push_back(Nanoseconds(t1, t2));
    }
    const Spread ipc = Summarise(ipcNs);
    const Spread floor = Summarise(rawNs);
    std::printf(
        "BM_RoundTrip rounds=%d ipc_mean_us=%.1f ipc_p50_us=%.1f ipc_p99_us=%.1f "
        "raw_floor_mean_us=%.1f raw_floor_p50_us=%.1f raw_floor_p99_us=%.1f ratio_mean=%.3f "
        "ratio_p50=%.3f ratio_p99=%.3f failures=%ld\n",
        rounds, ipc.mean / 1e3, ipc.p50 / 1e3, ipc.p99 / 1e3, floor.mean / 1e3, floor.p50 / 1e3,
        floor.p99 / 1e3, ipc.mean / floor.mean, ipc.p50 / floor.p50, ipc.p99 / floor.p99, failures);
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    WSADATA wsa;
    if (::WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 1;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3000;
    const int rc = RoundTrips(rounds);
    ::WSACleanup();
    return rc;
}
