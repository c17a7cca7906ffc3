// Latency from an IPv4 address being added in a network namespace to the observer's
// OnInterfaceChange, beside the floor: a bare netlink socket in the same multicast group
// receiving the kernel's message about the same change, in the same iteration.
#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <benchmark/benchmark.h>

#include "ovruntime/netmon.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace nm = OVRuntime::NetworkMonitor;

// How many of something arrived, and when the last one did; the two listeners below count
// their reports of a new address with it.
class Arrivals {
public:
    void Note(Clock::time_point at) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_at = at;
        ++m_count;
        m_cv.notify_all();
    }
    // Waits up to two seconds for the count-th arrival; `at` is when the latest came.
    bool WaitFor(std::uint64_t count, Clock::time_point& at) {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_cv.wait_for(lock, std::chrono::seconds(2), [&] { return m_count >= count; }))
            return false;
        at = m_at;
        return true;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    Clock::time_point m_at;
    std::uint64_t m_count = 0;
};

// Records when the last report arrived.
class TimingObserver final : public nm::INetworkChangeObserver, public Arrivals {
public:
    void OnInterfaceChange(nm::NETIF_NOTIFY_TYPE type) override {
        if (type == nm::NETIF_NOTIFY_ADDED) Note(Clock::now());
    }
    void OnNetworkStateChange(nm::NETWORK_STATE) override {}
};

// A bare socket in the IPv4 address group; a thread notes when each new-address message came.
class BareListener : public Arrivals {
public:
    BareListener() : m_socket(mnl_socket_open(NETLINK_ROUTE)) {
        mnl_socket_bind(m_socket, RTMGRP_IPV4_IFADDR, MNL_SOCKET_AUTOPID);
        m_thread = std::thread([this] { run(); });
    }
    ~BareListener() {
        m_stop = true;
        m_thread.join();
        mnl_socket_close(m_socket);
    }

private:
    void run() {
        char buf[8192];
        while (!m_stop) {
            // A netlink receive is not woken by shutdown; poll in short steps to see m_stop.
            pollfd p{mnl_socket_get_fd(m_socket), POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = mnl_socket_recvfrom(m_socket, buf, sizeof buf);
            if (n <= 0) return;
            const auto now = Clock::now();
            const auto* nlh = reinterpret_cast<const nlmsghdr*>(buf);
            if (nlh->nlmsg_type != RTM_NEWADDR) continue;
            Note(now);
        }
    }
    mnl_socket* m_socket;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

// Adds or deletes 10.90.x.1/24 on the interface through rtnetlink, and waits for the ack.
bool ChangeAddress(mnl_socket* sock, unsigned int index, std::uint8_t x, bool add) {
    char buf[8192];
    nlmsghdr* nlh = mnl_nlmsg_put_header(buf);
    nlh->nlmsg_type = add ? RTM_NEWADDR : RTM_DELADDR;
    nlh->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | (add ? NLM_F_CREATE | NLM_F_EXCL : 0);
    nlh->nlmsg_seq = x + (add ? 1000U : 2000U);
    auto* ifa = static_cast<ifaddrmsg*>(mnl_nlmsg_put_extra_header(nlh, sizeof(ifaddrmsg)));
    ifa->ifa_family = AF_INET;
    ifa->ifa_prefixlen = 24;
    ifa->ifa_index = index;
    const std::uint8_t bytes[4] = {10, 90, x, 1};
    mnl_attr_put(nlh, IFA_LOCAL, 4, bytes);
    mnl_attr_put(nlh, IFA_ADDRESS, 4, bytes);
    if (mnl_socket_sendto(sock, nlh, nlh->nlmsg_len) < 0) return false;
    const ssize_t n = mnl_socket_recvfrom(sock, buf, sizeof buf);
    return n > 0 && mnl_cb_run(buf, static_cast<std::size_t>(n), nlh->nlmsg_seq,
                               mnl_socket_get_portid(sock), nullptr, nullptr) >= 0;
}

void BM_AddressAddedToOnInterfaceChange(benchmark::State& state) {
    nm::CNetworkMonitor& monitor = nm::CNetworkMonitor::GetInstance();
    TimingObserver observer;
    monitor.RegisterForNetworkChange(&observer);
    BareListener bare;
    if (monitor.Start() != OV_S_OK) {
        state.SkipWithError("the monitor did not start");
        return;
    }
    mnl_socket* control = mnl_socket_open(NETLINK_ROUTE);
    mnl_socket_bind(control, 0, MNL_SOCKET_AUTOPID);
    const unsigned int index = if_nametoindex("bva");
    double floorTotal = 0;
    double monitorTotal = 0;
    std::uint64_t done = 0;
    std::uint8_t x = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!ChangeAddress(control, index, x, true)) {
            state.SkipWithError("cannot add the address");
            break;
        }
        Clock::time_point atBare;
        Clock::time_point atMonitor;
        if (!bare.WaitFor(done + 1, atBare) || !observer.WaitFor(done + 1, atMonitor)) {
            state.SkipWithError("a report did not arrive");
            break;
        }
        ++done;
        const double floorS = std::chrono::duration<double>(atBare - t0).count();
        const double monitorS = std::chrono::duration<double>(atMonitor - t0).count();
        state.SetIterationTime(monitorS);
        floorTotal += floorS;
        monitorTotal += monitorS;
        // Back to no address (which reports nothing), and let the monitor take that in.
        ChangeAddress(control, index, x, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        x = static_cast<std::uint8_t>((x + 1) % 250);
    }
    if (done > 0) {
        state.counters["monitor_ms"] = 1e3 * monitorTotal / static_cast<double>(done);
        state.counters["floor_ms"] = 1e3 * floorTotal / static_cast<double>(done);
        state.counters["over_floor_ms"] =
            1e3 * (monitorTotal - floorTotal) / static_cast<double>(done);
    }
    mnl_socket_close(control);
    monitor.Stop();
    monitor.DeRegisterForNetworkChange(&observer);
}
BENCHMARK(BM_AddressAddedToOnInterfaceChange)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);

}  // namespace

// The measurement runs in a network namespace of its own with one veth pair, so that it
// neither sees nor disturbs the machine's interfaces; it needs root for that.
int main(int argc, char** argv) {
    if (::unshare(CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "bench_netmon_latency: needs root (a network namespace of its own)\n");
        return 0;
    }
    ::setenv("OVRUNTIME_PROBE_HOST", "localhost", 1);
    if (std::system("ip link add bva type veth peer name bvb && ip link set bva up && "
                    "ip link set bvb up") != 0) {
        std::fprintf(stderr, "bench_netmon_latency: cannot create the veth pair\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the pair's own events pass
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
