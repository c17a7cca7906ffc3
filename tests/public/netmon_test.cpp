// The network monitor through the public header: the process's own monitor, its reachability
// check on real name resolution (the probe host is "localhost") and, on Linux, real kernel
// changes. On Linux a case that makes changes runs in a forked child inside a network
// namespace of its own. Wine accepts the change subscriptions but never calls them, so on
// Windows no interface change can be made to happen: the cases there see the check's reports.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ovruntime/netmon.h"
#ifndef _WIN32
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using namespace OVRuntime::NetworkMonitor;
using namespace std::chrono_literals;

// Generous: a check reports about a second after it starts, later on a loaded machine.
constexpr auto kReport = 8s;

void SetProbeHost() {
#ifdef _WIN32
    ::_putenv_s("OVRUNTIME_PROBE_HOST", "localhost");
#else
    ::setenv("OVRUNTIME_PROBE_HOST", "localhost", 1);
#endif
}

constexpr const char* kWithIpv4 = "ip addr add 10.20.0.1/24 dev va";

#ifdef _WIN32
bool EnterOwnNetwork(const char* /*linuxAddress*/) {
    SetProbeHost();
    return true;
}
#else
// On Linux, a veth pair with an IPv4 address on one end: "localhost" resolves. With only an
// IPv6 one it is looked up for IPv6 alone, which the hosts file has not: the check fails. Both
// ends are up before the monitor starts, so that their coming up is no change it reports.
constexpr const char* kIpv6Only = "ip addr add fd00:70::1/64 dev va nodad";
constexpr const char* kVethPair =
    "ip link add va type veth peer name vb && ip link set va up && ip link set vb up && "
    "for i in $(seq 50); do ip link show va | grep -q 'state UP' && "
    "ip link show vb | grep -q 'state UP' && break; sleep 0.1; done";

int Sh(const std::string& command) {
    const int r = std::system(("(" + command + ") >/dev/null 2>&1").c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// Moves this thread, with the threads and programs it starts from now on (the monitor's
// among them), into a network namespace of its own with the veth pair and `address`. CTest
// runs each case in a process of its own. False when the namespace cannot be made (not root).
bool EnterOwnNetwork(const char* address) {
    SetProbeHost();
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0) return false;
    EXPECT_EQ(Sh(std::string("ip link set lo up && ") + kVethPair + " && " + address), 0);
    return true;
}
#endif

// Records what it is told, in order.
class Recorder : public INetworkChangeObserver {
public:
    void OnInterfaceChange(NETIF_NOTIFY_TYPE type) override {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_interfaces.push_back(type);
        m_changed.notify_all();
    }
    void OnNetworkStateChange(NETWORK_STATE state) override {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_states.push_back(state);
        m_changed.notify_all();
    }

    bool WaitStates(std::size_t n) { return waitFor(m_states, n); }
    bool WaitInterfaces(std::size_t n) { return waitFor(m_interfaces, n); }
    std::vector<NETWORK_STATE> States() {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_states;
    }
    std::vector<NETIF_NOTIFY_TYPE> Interfaces() {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_interfaces;
    }

private:
    template <class Events>
    bool waitFor(const Events& events, std::size_t n) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, kReport, [&] { return events.size() >= n; });
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<NETIF_NOTIFY_TYPE> m_interfaces;
    std::vector<NETWORK_STATE> m_states;
};

#define SKIP_WITHOUT_OWN_NETWORK(address) \
    if (!EnterOwnNetwork(address)) GTEST_SKIP() << "needs root to make a network namespace"

// Deregisters and destroys itself in its first call.
class SelfRemoving : public INetworkChangeObserver {
public:
    explicit SelfRemoving(std::atomic<int>& calls) : m_calls(calls) {}
    void OnInterfaceChange(NETIF_NOTIFY_TYPE /*type*/) override { leave(); }
    void OnNetworkStateChange(NETWORK_STATE /*state*/) override { leave(); }

private:
    void leave() {
        ++m_calls;
        CNetworkMonitor::GetInstance().DeRegisterForNetworkChange(this);
        delete this;
    }
    std::atomic<int>& m_calls;
};

TEST(PublicNetmon, StartStopAndRegistrationAnswerAsTheMonitorDoes) {
    SetProbeHost();
    CNetworkMonitor& monitor = CNetworkMonitor::GetInstance();
    EXPECT_EQ(&monitor, &CNetworkMonitor::GetInstance());
    Recorder observer;
    EXPECT_EQ(monitor.RegisterForNetworkChange(nullptr), OV_E_INVALID_PARAMETER);
    EXPECT_EQ(monitor.DeRegisterForNetworkChange(nullptr), OV_E_INVALID_PARAMETER);
    EXPECT_EQ(monitor.DeRegisterForNetworkChange(&observer), OV_S_OK);  // never registered
    EXPECT_EQ(monitor.RegisterForNetworkChange(&observer), OV_S_OK);
    EXPECT_EQ(monitor.Stop(), OV_E_INVALID_STATE);  // registering started nothing
    EXPECT_EQ(monitor.Start(), OV_S_OK);
    EXPECT_EQ(monitor.Start(), OV_E_ALREADY_STARTED);
    EXPECT_EQ(monitor.Stop(), OV_S_OK);
    EXPECT_EQ(monitor.Stop(), OV_E_INVALID_STATE);
    EXPECT_EQ(monitor.DeRegisterForNetworkChange(&observer), OV_S_OK);
}

// Two starts, each with its check's report, to observers that come and go between them. The
// check thread calls observers in the order they registered, so once the last one has its
// report every earlier one has been called.
TEST(PublicNetmon, EachStartsCheckReportsOnceToWhoeverIsRegisteredThen) {
    SKIP_WITHOUT_OWN_NETWORK(kWithIpv4);
    CNetworkMonitor& monitor = CNetworkMonitor::GetInstance();
#if OVRT_OVER_C
    // Over C the bridge ends what the program's observer throws: later observers and later
    // reports still come.
    struct Thrower : Recorder {
        void OnNetworkStateChange(NETWORK_STATE state) override {
            Recorder::OnNetworkStateChange(state);
            throw std::runtime_error("from the observer");
        }
    } thrower;
    EXPECT_EQ(monitor.RegisterForNetworkChange(&thrower), OV_S_OK);
    // And an observer destroyed while registered is deregistered by its destructor.
    auto* destroyed = new Recorder;
    EXPECT_EQ(monitor.RegisterForNetworkChange(destroyed), OV_S_OK);
    delete destroyed;
#endif
    Recorder kept;
    Recorder twice;
    Recorder leaving;
    std::atomic<int> selfCalls{0};
    EXPECT_EQ(monitor.RegisterForNetworkChange(&kept), OV_S_OK);
    EXPECT_EQ(monitor.RegisterForNetworkChange(&twice), OV_S_OK);
    EXPECT_EQ(monitor.RegisterForNetworkChange(&twice), OV_S_OK);
    EXPECT_EQ(monitor.RegisterForNetworkChange(new SelfRemoving(selfCalls)), OV_S_OK);
    EXPECT_EQ(monitor.RegisterForNetworkChange(&leaving), OV_S_OK);

    EXPECT_EQ(monitor.Start(), OV_S_OK);
    EXPECT_TRUE(leaving.WaitStates(1));
    EXPECT_EQ(kept.States(), std::vector<NETWORK_STATE>{NETWORK_STATE_REACHABLE});
    EXPECT_EQ(twice.States().size(), 2U);  // once per registration
    EXPECT_EQ(selfCalls.load(), 1);
    EXPECT_EQ(leaving.States(), kept.States());

    // Deregistering ends every registration of an observer.
    EXPECT_EQ(monitor.DeRegisterForNetworkChange(&twice), OV_S_OK);
    EXPECT_EQ(monitor.DeRegisterForNetworkChange(&leaving), OV_S_OK);
    Recorder last;
    EXPECT_EQ(monitor.RegisterForNetworkChange(&last), OV_S_OK);
    EXPECT_EQ(monitor.Stop(), OV_S_OK);
    EXPECT_EQ(monitor.Start(), OV_S_OK);
    EXPECT_TRUE(last.WaitStates(1));
    EXPECT_EQ(kept.States().size(), 2U);
    EXPECT_EQ(twice.States().size(), 2U);
    EXPECT_EQ(leaving.States().size(), 1U);
    EXPECT_EQ(selfCalls.load(), 1);
#if OVRT_OVER_C
    EXPECT_EQ(thrower.States().size(), 2U);
    EXPECT_EQ(monitor.DeRegisterForNetworkChange(&thrower), OV_S_OK);
#endif
    EXPECT_EQ(monitor.Stop(), OV_S_OK);
    EXPECT_EQ(monitor.DeRegisterForNetworkChange(&kept), OV_S_OK);
    EXPECT_EQ(monitor.DeRegisterForNetworkChange(&last), OV_S_OK);
}

#ifndef _WIN32
TEST(PublicNetmon, ProbeHostThatCannotBeResolvedIsReportedUnreachable) {
    SKIP_WITHOUT_OWN_NETWORK(kIpv6Only);
    CNetworkMonitor& monitor = CNetworkMonitor::GetInstance();
    Recorder observer;
    EXPECT_EQ(monitor.RegisterForNetworkChange(&observer), OV_S_OK);
    EXPECT_EQ(monitor.Start(), OV_S_OK);
    // Five probes a second apart before it gives up.
    EXPECT_TRUE(observer.WaitStates(1));
    EXPECT_EQ(observer.States(), std::vector<NETWORK_STATE>{NETWORK_STATE_UNREACHABLE});
    EXPECT_EQ(monitor.Stop(), OV_S_OK);
    EXPECT_EQ(monitor.DeRegisterForNetworkChange(&observer), OV_S_OK);
}

// A new address reaches the observers; one of them stops the monitor from inside its call,
// which then reports nothing until it is started again.
TEST(PublicNetmon, InterfaceChangesReachObserversAndOneMayStopTheMonitorFromItsCall) {
    SKIP_WITHOUT_OWN_NETWORK(kWithIpv4);
    CNetworkMonitor& monitor = CNetworkMonitor::GetInstance();
    struct Stopper : INetworkChangeObserver {
        std::atomic<int> stops{0};
        std::atomic<int> result{1};
        void OnInterfaceChange(NETIF_NOTIFY_TYPE /*type*/) override {
            result = CNetworkMonitor::GetInstance().Stop();
            ++stops;
        }
        void OnNetworkStateChange(NETWORK_STATE /*state*/) override {}
    } stopper;
    Recorder kept;
    EXPECT_EQ(monitor.RegisterForNetworkChange(&kept), OV_S_OK);
    EXPECT_EQ(monitor.RegisterForNetworkChange(&stopper), OV_S_OK);
    EXPECT_EQ(monitor.Start(), OV_S_OK);
    EXPECT_TRUE(kept.WaitStates(1));

    EXPECT_EQ(Sh("ip addr add 10.21.0.1/24 dev vb"), 0);
    EXPECT_TRUE(kept.WaitInterfaces(1));
    EXPECT_EQ(kept.Interfaces(), std::vector<NETIF_NOTIFY_TYPE>{NETIF_NOTIFY_ADDED});
    for (int i = 0; i < 800 && stopper.stops.load() == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(stopper.stops.load(), 1);
    EXPECT_EQ(stopper.result.load(), OV_S_OK);
    EXPECT_EQ(monitor.Stop(), OV_E_INVALID_STATE);

    // Started again, without the stopper: the next change is reported; once deregistered,
    // the observer hears nothing of the one after (the later observer does).
    EXPECT_EQ(monitor.DeRegisterForNetworkChange(&stopper), OV_S_OK);
    EXPECT_EQ(monitor.Start(), OV_S_OK);
    EXPECT_EQ(Sh("ip addr add 10.22.0.1/24 dev vb"), 0);
    EXPECT_TRUE(kept.WaitInterfaces(2));
    Recorder last;
    EXPECT_EQ(monitor.RegisterForNetworkChange(&last), OV_S_OK);
    EXPECT_EQ(monitor.DeRegisterForNetworkChange(&kept), OV_S_OK);
    EXPECT_EQ(Sh("ip addr add fd00:23::1/64 dev vb nodad"), 0);
    EXPECT_TRUE(last.WaitInterfaces(1));
    EXPECT_EQ(kept.Interfaces().size(), 2U);
    EXPECT_EQ(stopper.stops.load(), 1);
    EXPECT_EQ(monitor.Stop(), OV_S_OK);
    EXPECT_EQ(monitor.DeRegisterForNetworkChange(&last), OV_S_OK);
}
#endif

}  // namespace
