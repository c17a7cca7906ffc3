// Round trip of SendRequestAndWait beside a raw UDP ping-pong of the same datagram size and beside
// the plain link without keys (mean, median and 99th percentile; one client, and 16 clients of
// one server beside 16 raw clients of
// one echo thread), notification fan-out beside raw sends to the same receivers, and memory per
// connected peer.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "foundation/byte_order.h"
#include "ipc/core_options.h"
#include "ipc/peer_info.h"
#include "ipc/transport_msg.h"
#include "ovruntime/ipc.h"
#include "support/ipc_echo.h"
#include "support/udp_floor.h"

// The replacement operators below pair malloc with free themselves; GCC sees only the inlined
// halves and warns.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Every allocation in the process is counted, so that a round trip's allocations (client, server
// and both receiver threads) can be reported beside its time.
namespace {
// Relaxed increments are enough here, because the count is only read as a difference before and
// after a loop and orders no other memory.
std::atomic<long> g_allocations{0};
}  // namespace

// A size of 0 becomes 1 because malloc(0) may return null, which would be taken for exhaustion and
// throw, while operator new must give a non-null pointer even for zero bytes.
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Both array forms forward to the single-object forms, so an array allocation is counted once, not
// twice.
void* operator new[](std::size_t size) {
    return operator new(size);
}
// Reports failure by returning null instead of throwing, and the attempt is counted either way.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
// The size is not needed, since free finds the block from the pointer alone. Each delete form here
// must end in free, because each new form above takes its memory from malloc.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kService = static_cast<IPC_IDENTITY>(70);
constexpr auto kUser = static_cast<IPC_IDENTITY>(3);
constexpr unsigned int kPayload = 8;  // a runtime request's size

using namespace ov::ipc;
using ovbench::BoundUdp;
using ovbench::ConnectUdp;

// A reference beside the floor: one hop through a plain Asio loop (async receive, synchronous
// send back) answering a blocking client, which shows what the event loop itself costs here.
class AsioEcho {
public:
    // Port 0 lets the system pick a free port, which local_endpoint() then reports to the client
    // socket. The first receive has to be armed before the thread starts, because run() returns at
    // once when the context has no pending work.
    AsioEcho()
        : socket_(io_, boost::asio::ip::udp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"),
                                                      0)) {
        arm();
        thread_ = std::thread([this] { io_.run(); });
        unsigned short port = 0;
        fd_ = BoundUdp(&port);
        ConnectUdp(fd_, socket_.local_endpoint().port());
    }
    // A receive is always pending, so run() would not return by itself: stop() ends it, and the
    // join must follow before the socket and buffer that the handler uses are destroyed.
    ~AsioEcho() {
        io_.stop();
        thread_.join();
        ::close(fd_);
    }
    // Sends as many bytes as an IPC request with its header, then blocks until the echo comes
    // back, so a call is one full round trip.
    void Once() {
        char buf[256];
        std::memset(buf, 1, sizeof buf);
        ::send(fd_, buf, kHeaderSize + kPayload, 0);
        ::recv(fd_, buf, sizeof buf, 0);
    }

private:
    // Keeps a single receive outstanding. The handler sends the echo synchronously and only then
    // arms the next receive, so buf_ and from_ are not overwritten while they are still being sent
    // from.
    void arm() {
        socket_.async_receive_from(boost::asio::buffer(buf_), from_,
                                   [this](const boost::system::error_code& ec, std::size_t n) {
                                       // A failed receive has nothing to echo, but the loop is
                                       // armed again all the same, so that one error does not
                                       // leave later calls of Once() without an answer.
                                       if (!ec) {
                                           boost::system::error_code ignored;
                                           socket_.send_to(boost::asio::buffer(buf_, n), from_, 0,
                                                           ignored);
                                       }
                                       arm();
                                   });
    }
    // Declared before socket_, which is constructed from it and must be destroyed first. The hint
    // of 1 tells Asio that a single thread runs this context.
    boost::asio::io_context io_{1};
    boost::asio::ip::udp::socket socket_;
    boost::asio::ip::udp::endpoint from_;
    char buf_[256];
    std::thread thread_;
    int fd_ = -1;
};

// Counts events for a benchmark thread that polls them through Await while callbacks arrive on
// other threads, hence the atomics. The connected count only goes up: it tells how many
// connections were reported, not how many are still open.
class Counter : public IIPCCallback {
public:
    ~Counter() override = default;
    std::atomic<long> messages{0};
    std::atomic<int> connected{0};
    void OnPeerStateChanged(IPC_IDENTITY, unsigned short, IPC_CONN_STATE s) override {
        if (s == IPC_CONNECTED) ++connected;
    }
    void OnMsgRecv(const IPC_MESSAGE&, IPC_IDENTITY, unsigned short) override { ++messages; }
    void OnAckMsgRecv(unsigned int) override {}
};

// Polls the predicate for up to 5 seconds, yielding between tries so the threads being waited for
// can run. The predicate is tested before the deadline, so a condition that already holds returns
// true without waiting.
template <typename Pred>
bool Await(Pred p) {
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (!p()) {
        if (Clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

// A server and a client of this library; `keyed` false makes the client one of the plain wire,
// which offers no key: the link as it was before keys, the reference of the keyed one.
struct IpcPair {
    ovbench::Echo echo;
    Counter events;
    std::unique_ptr<CIPCServer> server;
    std::unique_ptr<CIPCClient> client;
    explicit IpcPair(bool keyed = true) {
        OV_STATUSCODE s = OV_E_FAIL;
        server = std::make_unique<CIPCServer>(kService, &echo, s, 0);
        echo.server = server.get();
        server->Start({{kUser, true}}, 0);
        client = ClientMaker::Make(ClientOptions{kUser, &events, 65535, keyed}, s);
        // The runtime client's keepalive, so the per-datagram timer work is on the path.
        client->ConnectAsync(kService, -1, 500, server->BoundPort());
        Await([&] { return events.connected == 1; });
    }
};

// Builds a request with a payload of 8 bytes, set to zero by the empty parentheses. BM_FanOut uses
// it too and turns the result into a notification.
IPC_MESSAGE Request(unsigned int id) {
    IPC_MESSAGE m;
    m.type = IPC_MSG_REQUEST;
    m.messageId = id;
    m.payloadLen = kPayload;
    m.payload = new unsigned char[kPayload]();
    return m;
}

// Mean, median and 99th percentile of round-trip samples in nanoseconds.
struct Spread {
    double mean = 0, p50 = 0, p99 = 0;
};

// Sorts the caller's vector in place and picks percentiles by index, without interpolation. With
// 200 samples the median is ns[100] and the 99th percentile ns[198]; with one sample both are
// ns[0]. An empty vector gives zeros.
Spread Summarise(std::vector<double>& ns) {
    Spread s;
    if (ns.empty()) return s;
    std::sort(ns.begin(), ns.end());
    double total = 0;
    for (double v : ns) total += v;
    s.mean = total / static_cast<double>(ns.size());
    s.p50 = ns[ns.size() / 2];
    s.p99 = ns[std::min(ns.size() - 1, ns.size() * 99 / 100)];
    return s;
}

// The IPC figures in microseconds beside the floor's, and their ratios.
void ReportSpread(benchmark::State& state, Spread ipc, Spread raw) {
    // Samples are in nanoseconds, so a mean of 30000 is shown as 30 microseconds.
    state.counters["ipc_mean_us"] = ipc.mean / 1000.0;
    state.counters["ipc_p50_us"] = ipc.p50 / 1000.0;
    state.counters["ipc_p99_us"] = ipc.p99 / 1000.0;
    state.counters["raw_floor_mean_us"] = raw.mean / 1000.0;
    state.counters["raw_floor_p50_us"] = raw.p50 / 1000.0;
    state.counters["raw_floor_p99_us"] = raw.p99 / 1000.0;
    // Ratios are IPC over floor, so larger is slower: 30000 ns against 12000 ns gives 2.5.
    state.counters["ratio_mean"] = ipc.mean / raw.mean;
    state.counters["ratio_p50"] = ipc.p50 / raw.p50;
    state.counters["ratio_p99"] = ipc.p99 / raw.p99;
}

// All in one loop, interleaved, so that the ratios hold on a noisy machine: the raw floor, the
// link with keys, the plain link without them (the round trip as it was before keys), and the
// Asio reference.
void BM_RoundTrip(benchmark::State& state) {
    ovbench::RawPingPong raw{kHeaderSize + kPayload};
    AsioEcho asio;
    IpcPair ipc;
    IpcPair plain(false);
    const IPC_MESSAGE req = Request(1000);
    double asioNs = 0;
    long failures = 0;
    std::vector<double> rawSamples, ipcSamples, plainSamples;
    rawSamples.reserve(1 << 20);
    ipcSamples.reserve(1 << 20);
    plainSamples.reserve(1 << 20);
    for (int i = 0; i < 200; ++i) {  // warm every path
        raw.Once();
        IPC_MESSAGE rsp;
        ipc.client->SendRequestAndWait(req, rsp, 5);
        IPC_MESSAGE plainRsp;
        plain.client->SendRequestAndWait(req, plainRsp, 5);
    }
    // The floor and the Asio reference allocate nothing once warm, so every allocation counted
    // over the loop belongs to the IPC round trips.
    const long allocations0 = g_allocations.load();
    bool keyedFirst = true;
    for (auto _ : state) {
        // The two links take turns at each place in the round, so that neither gains from
        // what runs before it.
        IpcPair& first = keyedFirst ? ipc : plain;
        IpcPair& second = keyedFirst ? plain : ipc;
        auto t0 = Clock::now();
        raw.Once();
        auto t1 = Clock::now();
        IPC_MESSAGE rsp;
        if (first.client->SendRequestAndWait(req, rsp, 5) != OV_S_OK) ++failures;
        auto t2 = Clock::now();
        asio.Once();
        auto t3 = Clock::now();
        IPC_MESSAGE secondRsp;
        if (second.client->SendRequestAndWait(req, secondRsp, 5) != OV_S_OK) ++failures;
        auto t4 = Clock::now();
        if (rawSamples.size() < rawSamples.capacity()) {
            const double a = std::chrono::duration<double, std::nano>(t2 - t1).count();
            const double b = std::chrono::duration<double, std::nano>(t4 - t3).count();
            rawSamples.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
            ipcSamples.push_back(keyedFirst ? a : b);
            plainSamples.push_back(keyedFirst ? b : a);
        }
        asioNs += std::chrono::duration<double, std::nano>(t3 - t2).count();
        keyedFirst = !keyedFirst;
    }
    const double n = static_cast<double>(state.iterations());
    // Both links allocate alike; per round trip of one of them.
    state.counters["allocs_per_round_trip"] =
        static_cast<double>(g_allocations.load() - allocations0) / n / 2.0;
    const Spread keyed = Summarise(ipcSamples);
    const Spread unkeyed = Summarise(plainSamples);
    ReportSpread(state, keyed, Summarise(rawSamples));
    state.counters["plain_wire_p50_us"] = unkeyed.p50 / 1000.0;
    state.counters["keyed_over_plain_p50"] = keyed.p50 / unkeyed.p50;
    state.counters["asio_one_hop_us"] = asioNs / n / 1000.0;
    state.counters["failures"] = static_cast<double>(failures);
}
BENCHMARK(BM_RoundTrip)->MinTime(2.0)->UseRealTime();

// CPU the whole process (server, client, both receiver threads) uses per second while a
// connected pair is idle, right after a burst of waited requests; its floor is none at all.
void BM_IdleCpu(benchmark::State& state) {
    IpcPair ipc;
    const IPC_MESSAGE req = Request(1000);
    // Adds user and system time over all threads of the process; 1 s and 250000 us become 1.25.
    const auto cpuSeconds = [] {
        rusage use{};
        ::getrusage(RUSAGE_SELF, &use);
        return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
               static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    };
    double idleCpu = 0, idleWall = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            IPC_MESSAGE rsp;
            ipc.client->SendRequestAndWait(req, rsp, 5);
        }
        // Read after the burst, so that only CPU used during the sleep is charged to the idle
        // period.
        const double cpu0 = cpuSeconds();
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // The elapsed time is measured instead of taken as 500 ms, since a sleep may last longer
        // than asked.
        idleWall += std::chrono::duration<double>(Clock::now() - t0).count();
        idleCpu += cpuSeconds() - cpu0;
    }
    // CPU milliseconds per idle second: 0.004 s of CPU over 2 s of idling gives 2.
    state.counters["idle_cpu_ms_per_s"] = idleCpu / idleWall * 1000.0;
    state.counters["floor_cpu_ms_per_s"] = 0;
}
BENCHMARK(BM_IdleCpu)->Iterations(4)->UseRealTime();

// 16 clients at once, each on its own thread, against one server; beside them 16 raw clients of
// one echo thread. Each iteration runs a batch of raw round trips on every thread, then a batch
// of IPC round trips, so that both see the same machine.
void BM_RoundTrip16(benchmark::State& state) {
    constexpr int kClients = 16;
    constexpr int kBatch = 32;
    ovbench::Echo echo;
    OV_STATUSCODE s = OV_E_FAIL;
    CIPCServer server(kService, &echo, s, 0);
    echo.server = &server;
    server.Start({{kUser, true}}, 0);
    std::vector<std::unique_ptr<Counter>> events;
    std::vector<std::unique_ptr<CIPCClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        events.push_back(std::make_unique<Counter>());
        clients.push_back(std::make_unique<CIPCClient>(kUser, events.back().get(), s, 65535));
        clients.back()->ConnectAsync(kService, -1, 500, server.BoundPort());
        Await([&] { return events.back()->connected == 1; });
    }
    ovbench::RawEchoServer rawServer;
    std::vector<std::unique_ptr<ovbench::RawEchoServer::Client>> rawClients;
    for (int i = 0; i < kClients; ++i) {
        rawClients.push_back(std::make_unique<ovbench::RawEchoServer::Client>(
            rawServer.port(), kHeaderSize + kPayload));
    }

    enum Phase { kRaw, kIpc, kDone };
    std::atomic<int> phase{kRaw};
    std::barrier sync(kClients + 1);
    std::vector<std::vector<double>> rawSamples(kClients), ipcSamples(kClients);
    std::atomic<long> failures{0};
    std::vector<std::thread> workers;
    for (int c = 0; c < kClients; ++c) {
        rawSamples[static_cast<std::size_t>(c)].reserve(1 << 16);
        ipcSamples[static_cast<std::size_t>(c)].reserve(1 << 16);
        workers.emplace_back([&, c] {
            const auto i = static_cast<std::size_t>(c);
            const IPC_MESSAGE req = Request(1000);
            for (;;) {
                sync.arrive_and_wait();
                const int now = phase.load();
                if (now == kDone) return;
                for (int k = 0; k < kBatch; ++k) {
                    const auto t0 = Clock::now();
                    if (now == kRaw) {
                        rawClients[i]->Once();
                    } else {
                        IPC_MESSAGE rsp;
                        if (clients[i]->SendRequestAndWait(req, rsp, 5) != OV_S_OK) ++failures;
                    }
                    const double ns =
                        std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
                    auto& samples = now == kRaw ? rawSamples[i] : ipcSamples[i];
                    if (samples.size() < samples.capacity()) samples.push_back(ns);
                }
                sync.arrive_and_wait();
            }
        });
    }
    const auto runPhase = [&](Phase p) {
        phase = p;
        sync.arrive_and_wait();  // go
        sync.arrive_and_wait();  // every batch done
    };
    runPhase(kRaw);  // warm both paths
    runPhase(kIpc);
    for (auto& v : rawSamples) v.clear();
    for (auto& v : ipcSamples) v.clear();
    for (auto _ : state) {
        runPhase(kRaw);
        runPhase(kIpc);
    }
    phase = kDone;
    sync.arrive_and_wait();
    for (auto& w : workers) w.join();
    std::vector<double> raw, ipc;
    for (auto& v : rawSamples) raw.insert(raw.end(), v.begin(), v.end());
    for (auto& v : ipcSamples) ipc.insert(ipc.end(), v.begin(), v.end());
    ReportSpread(state, Summarise(ipc), Summarise(raw));
    state.counters["clients"] = kClients;
    state.counters["failures"] = static_cast<double>(failures.load());
}
BENCHMARK(BM_RoundTrip16)->MinTime(2.0)->UseRealTime();

// Notification fan-out to 8 subscribers, in bursts each fully delivered before the next.
void BM_FanOut(benchmark::State& state) {
    constexpr int kClients = 8;
    constexpr int kBurst = 32;
    ovbench::Echo echo;
    OV_STATUSCODE s = OV_E_FAIL;
    CIPCServer server(kService, &echo, s, 0);
    server.Start({{kUser, true}}, 0);
    Counter counters[kClients];
    std::vector<std::unique_ptr<CIPCClient>> clients;
    for (auto& c : counters) {
        clients.push_back(std::make_unique<CIPCClient>(kUser, &c, s, 65535));
        clients.back()->ConnectAsync(kService, -1, 0, server.BoundPort());
        Await([&] { return c.connected == 1; });
    }
    IPC_MESSAGE note = Request(2000);
    note.type = IPC_MSG_NOTIFICATION;
    note.notifyMask = 1;

    // Floor: the same bursts as raw sends from one thread to 8 sockets drained by 8 threads.
    std::atomic<long> rawGot{0};
    std::atomic<bool> rawStop{false};
    std::vector<int> sinks;
    std::vector<unsigned short> sinkPorts(kClients);
    std::vector<std::thread> drains;
    for (int i = 0; i < kClients; ++i) {
        sinks.push_back(BoundUdp(&sinkPorts[static_cast<std::size_t>(i)]));
        drains.emplace_back([&, fd = sinks.back()] {
            char buf[256];
            while (::recv(fd, buf, sizeof buf, 0) > 1) ++rawGot;
        });
    }
    unsigned short srcPort = 0;
    const int src = BoundUdp(&srcPort);

    double ipcSec = 0, rawSec = 0;
    long ipcDelivered = 0, rawDelivered = 0;
    for (auto _ : state) {
        const long before = [&] {
            long t = 0;
            for (auto& c : counters) t += c.messages;
            return t;
        }();
        auto t0 = Clock::now();
        unsigned char sent = 0;
        for (int i = 0; i < kBurst; ++i) server.SendNotification(note, sent);
        Await([&] {
            long t = 0;
            for (auto& c : counters) t += c.messages;
            return t - before >= kBurst * kClients;
        });
        auto t1 = Clock::now();
        const long rawBefore = rawGot;
        char buf[kHeaderSize + kPayload] = {1};
        for (int i = 0; i < kBurst; ++i) {
            for (unsigned short p : sinkPorts) {
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                a.sin_port = htons(p);
                ::sendto(src, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
            }
        }
        Await([&] { return rawGot - rawBefore >= kBurst * kClients; });
        auto t2 = Clock::now();
        ipcSec += std::chrono::duration<double>(t1 - t0).count();
        rawSec += std::chrono::duration<double>(t2 - t1).count();
        ipcDelivered += kBurst * kClients;
        rawDelivered += kBurst * kClients;
    }
    rawStop = true;
    for (std::size_t i = 0; i < sinks.size(); ++i) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(sinkPorts[i]);
        const char stop = 0;
        ::sendto(src, &stop, 1, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    for (auto& d : drains) d.join();
    for (int fd : sinks) ::close(fd);
    ::close(src);
    state.counters["ipc_datagrams_per_s"] = static_cast<double>(ipcDelivered) / ipcSec;
    state.counters["raw_floor_datagrams_per_s"] = static_cast<double>(rawDelivered) / rawSec;
    state.counters["ratio"] =
        (static_cast<double>(rawDelivered) / rawSec) / (static_cast<double>(ipcDelivered) / ipcSec);
}
BENCHMARK(BM_FanOut)->MinTime(2.0)->UseRealTime();

// Large blocks that malloc maps directly are not part of uordblks, so hblkhd is added.
std::size_t HeapInUse() {
    const struct mallinfo2 m = ::mallinfo2();
    return m.uordblks + m.hblkhd;
}

// The second field of statm is the resident set in pages, so 500 pages of 4096 bytes give 2048000.
// It returns 0 when the file cannot be opened or parsed.
long ResidentBytes() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f != nullptr) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

// A server with 1000 connected peers (raw sockets that identified themselves).
void BM_MemoryPerPeer(benchmark::State& state) {
    constexpr int kPeers = 1000;
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    // Each peer needs its own descriptor, and a common soft limit of 1024 leaves little beside
    // 1000 sockets, so the soft limit is raised to the hard one.
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);
    for (auto _ : state) {
        Counter events;
        const std::size_t heap0 = HeapInUse();
        OV_STATUSCODE s = OV_E_FAIL;
        auto server = std::make_unique<CIPCServer>(kService, &events, s, 0);
        server->Start({{kUser, true}}, 0);
        // Taken after Start and before the first peer, so it closes the idle server's figure and
        // opens the per-peer one.
        const std::size_t heapIdle = HeapInUse();
        const long rss0 = ResidentBytes();
        std::vector<int> fds;
        for (int i = 0; i < kPeers; ++i) {
            unsigned short p = 0;
            const int fd = BoundUdp(&p);
            // Running out of descriptors ends the loop early; the figures below divide by the
            // sockets really opened, not by kPeers.
            if (fd < 0) break;
            fds.push_back(fd);
            ConnectUdp(fd, server->BoundPort());
            // Holds the identification request first and is used again for the acknowledgement,
            // which is a header alone.
            unsigned char d[kHeaderSize + kIdentificationSize];
            ov::ipc::IPC_TRANSPORT_HDR h;
            h.version = 1;
            h.seqNum = 1;
            h.msgType = ov::ipc::eIDENTIFICATION_REQ;
            h.payloadLen = kIdentificationSize;
            ov::ipc::EncodeHeader(h, d);
            ov::ipc::IPC_IDENTIFICATION_INFO r;
            r.identity = kUser;
            ov::ipc::EncodeIdentification(r, d + kHeaderSize);
            ::send(fd, d, sizeof d, 0);
            unsigned char buf[128];
            ::recv(fd, buf, sizeof buf, 0);  // ack
            ::recv(fd, buf, sizeof buf, 0);  // answer
            // Acknowledged with the identifier it names, as a client does.
            ov::ipc::IPC_TRANSPORT_HDR ack;
            ack.version = 1;
            // By now buf holds the answer, which overwrote the acknowledgement read before it. The
            // sequence number is at bytes 2 and 3 of its header and the peer identifier opens its
            // payload, both little-endian: bytes 2A 01 read as 298.
            ack.seqNum = ov::foundation::GetLe16(buf + 2);
            ack.peerId = ov::foundation::GetLe16(buf + kHeaderSize);
            ack.msgType = ov::ipc::eACK_MSG;
            ov::ipc::EncodeHeader(ack, d);
            ::send(fd, d, kHeaderSize, 0);
        }
        // The server handles the last acknowledgements on its own time, so memory is read only
        // after it has reported every peer.
        Await([&] { return events.connected == static_cast<int>(fds.size()); });
        const std::size_t heapFull = HeapInUse();
        const long rss1 = ResidentBytes();
        const std::size_t clientHeap0 = HeapInUse();
        auto client = std::make_unique<CIPCClient>(kUser, &events, s, 65535);
        const std::size_t clientHeap = HeapInUse() - clientHeap0;
        const double peers = static_cast<double>(fds.size());
        // The growth also includes the fds vector, about 4 bytes per peer.
        state.counters["heap_bytes_per_peer"] = static_cast<double>(heapFull - heapIdle) / peers;
        state.counters["rss_bytes_per_peer"] = static_cast<double>(rss1 - rss0) / peers;
        state.counters["floor_record_bytes"] =
            static_cast<double>(sizeof(ov::ipc::IPC_PEER_INFO) + sizeof(std::uint16_t));
        state.counters["idle_server_heap_bytes"] = static_cast<double>(heapIdle - heap0);
        state.counters["idle_client_heap_bytes"] = static_cast<double>(clientHeap);
        state.counters["peers"] = peers;
        // Client and server go before events leaves scope, since both were given a pointer to it.
        client.reset();
        server.reset();
        for (int fd : fds) ::close(fd);
    }
}
BENCHMARK(BM_MemoryPerPeer)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
