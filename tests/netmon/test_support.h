#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "netmon/monitor_core.h"
#include "netmon/subscriptions.h"
#include "ovruntime/netmon.h"
#include "platform/foundation/error.h"
#include "platform/netmon/adapters.h"
#include "support/env.h"
#include "support/event_queue.h"

namespace OVRuntime::NetworkMonitor {

// Reaches the monitor's internals. Each test makes a monitor core of its own rather than sharing
// the process-wide instance, so that the tests stay independent when run in one process; the
// exported monitor only forwards to its core.
class CNetworkMonitorTestPeer {
public:
    using Info = CNetworkMonitor::CInterfaceInfo;

    using Monitor = CNetworkMonitor::Core;

    static std::unique_ptr<Monitor> Make() {
        // The filter is reset through a free function, so it is not state of the core: without
        // this, a filter set by an earlier test in the same process would still apply to the new
        // core.
        ResetInterfaceFilter();
        return std::make_unique<Monitor>();
    }
    // The source is swapped without a lock, so do it before starting anything that may query
    // adapters on another thread. The core owns the source afterwards; a test that wants to read
    // its counters keeps a raw pointer, valid while the core keeps that source.
    static void SetSource(Monitor& m, std::unique_ptr<ov::platform::IAdapterSource> s) {
        m.m_adapterSource = std::move(s);
    }
    static OV_STATUSCODE Enumerate(Monitor& m, std::vector<Info>& out, unsigned int flags) {
        return m.enumerateInterfaces(out, flags);
    }
    static bool IsRelevant(Monitor& m, const Info& info) { return m.isRelevantInterface(info); }
    static OV_STATUSCODE RoutingTableChange(Monitor& m) { return m.onRoutingTableChange(); }
    // Calls the static callback as the system would, with the core as its context pointer, but on
    // the calling thread. The row is passed on as given, null included.
    static void InterfaceNotification(Monitor& m, const ov::platform::ChangeRow* row) {
        Monitor::interfaceChangeCallback(&m, row, ov::platform::kChangeParameter);
    }
    static void AddressNotification(Monitor& m, const ov::platform::ChangeRow* row) {
        Monitor::unicastIPAddressChangeCallback(&m, row, ov::platform::kChangeAdded);
    }
    static OV_STATUSCODE StartMonitoring(Monitor& m) { return m.startMonitoring(); }
    static OV_STATUSCODE StopMonitoring(Monitor& m) { return m.stopMonitoring(); }
    static OV_STATUSCODE StartCheck(Monitor& m) { return m.startNetworkStateCheck(); }
    static OV_STATUSCODE CancelCheck(Monitor& m) { return m.cancelNetworkStateCheck(); }
    // Writes the flag alone; nothing is started, cancelled or joined, unlike a call to
    // StartMonitoring or StopMonitoring.
    static void SetStopped(Monitor& m, bool stopped) { m.m_stopped.store(stopped); }
    static std::int32_t CheckCounter(Monitor& m) { return m.m_checkCounter.load(); }
    // The vector arrives by value and is moved in under the lock, so a notification thread sees
    // either the old snapshot or the new one.
    static void SetSnapshot(Monitor& m, std::vector<Info> snapshot) {
        std::lock_guard<std::mutex> lock(m.m_changeLock);
        m.m_snapshot = std::move(snapshot);
    }
    // A copy, taken under the lock that the notification threads hold while they replace it.
    static std::vector<Info> Snapshot(Monitor& m) {
        std::lock_guard<std::mutex> lock(m.m_changeLock);
        return m.m_snapshot;
    }
    static void NotifyInterface(Monitor& m, NETIF_NOTIFY_TYPE t) { m.notifyInterfaceChange(t); }
    static void NotifyState(Monitor& m, NETWORK_STATE s) { m.notifyNetworkStateChange(s); }
};

}  // namespace OVRuntime::NetworkMonitor

namespace ovtest {

using OVRuntime::NetworkMonitor::NETIF_NOTIFY_TYPE;
using OVRuntime::NetworkMonitor::NETWORK_STATE;
using Clock = std::chrono::steady_clock;

// Records every call with its time; waits are bounded.
class RecordingObserver : public OVRuntime::NetworkMonitor::INetworkChangeObserver {
public:
    void OnInterfaceChange(NETIF_NOTIFY_TYPE type) override { m_interfaces.Push(type); }
    void OnNetworkStateChange(NETWORK_STATE state) override {
        m_states.Push({state, Clock::now()});
    }

    bool WaitInterfaces(std::size_t n, std::chrono::milliseconds wait) {
        return m_interfaces.WaitUntil([n](const auto& e) { return e.size() >= n; }, wait);
    }
    bool WaitStates(std::size_t n, std::chrono::milliseconds wait) {
        return m_states.WaitUntil([n](const auto& e) { return e.size() >= n; }, wait);
    }
    std::vector<NETIF_NOTIFY_TYPE> Interfaces() { return m_interfaces.Events(); }
    std::vector<std::pair<NETWORK_STATE, Clock::time_point>> States() { return m_states.Events(); }

private:
    ovtest::EventQueue<NETIF_NOTIFY_TYPE> m_interfaces;
    ovtest::EventQueue<std::pair<NETWORK_STATE, Clock::time_point>> m_states;
};

// The system's adapter source, counting its queries.
class CountingAdapterSource : public ov::platform::IAdapterSource {
public:
    std::error_code QueryAdapters(std::size_t capacity,
                                  std::vector<ov::platform::AdapterRecord>& out,
                                  std::size_t& needed) override {
        // Counted before forwarding, so failed queries count too: an answer of "buffer too small"
        // and the retry after it make two. Atomic because the query may run on another thread than
        // the test's.
        ++queries;
        return m_system->QueryAdapters(capacity, out, needed);
    }
    std::atomic<int> queries{0};

private:
    std::unique_ptr<ov::platform::IAdapterSource> m_system =
        ov::platform::MakeSystemAdapterSource();
};

// An adapter source that answers from a script: each query takes the next answer (the last
// one repeats). Only for cases the kernel will not produce.
class ScriptedAdapterSource : public ov::platform::IAdapterSource {
public:
    struct Answer {
        std::error_code result;
        std::size_t needed = 0;
        std::vector<ov::platform::AdapterRecord> adapters;
    };

    // The script needs at least one answer, since a query reads the front without checking. With
    // answers A and B, four queries get A, B, B, B.
    explicit ScriptedAdapterSource(std::deque<Answer> script) : m_script(std::move(script)) {}

    std::error_code QueryAdapters(std::size_t capacity,
                                  std::vector<ov::platform::AdapterRecord>& out,
                                  std::size_t& needed) override {
        std::lock_guard<std::mutex> lock(m_lock);
        capacities.push_back(capacity);
        // A copy, because the pop below destroys the front element.
        const Answer a = m_script.front();
        if (m_script.size() > 1) m_script.pop_front();
        out.clear();
        needed = a.needed;
        // A failing answer leaves the list empty but still reports its needed size, which is how a
        // script plays a buffer that is too small.
        if (!a.result) out = a.adapters;
        return a.result;
    }
    // Replaces the answers only; capacities already recorded stay, so Queries() keeps counting
    // across scripts.
    void SetScript(std::deque<Answer> script) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_script = std::move(script);
    }
    std::size_t Queries() {
        std::lock_guard<std::mutex> lock(m_lock);
        return capacities.size();
    }

    // The capacity passed to each query, in order. Reading it directly takes no lock, so do that
    // when no query can be running.
    std::vector<std::size_t> capacities;

private:
    std::mutex m_lock;
    std::deque<Answer> m_script;
};

// Builders for adapter records.
inline ov::platform::UnicastAddress V4(std::uint8_t a, std::uint8_t b, std::uint8_t c,
                                       std::uint8_t d, std::uint8_t prefix) {
    ov::platform::UnicastAddress u;
    u.family = ov::platform::AddressFamily::Ipv4;
    u.bytes = {a, b, c, d};
    u.prefixLength = prefix;
    return u;
}
inline ov::platform::UnicastAddress V6(const char* text, std::uint8_t prefix) {
    ov::platform::UnicastAddress u;
    u.family = ov::platform::AddressFamily::Ipv6;
    // Throws on text that is not an IPv6 address, so a typo ends the test instead of giving a zero
    // address.
    u.bytes = boost::asio::ip::make_address_v6(text).to_bytes();
    u.prefixLength = prefix;
    return u;
}
// The defaults describe an Ethernet adapter that is up, so a test names a type or state only where
// it matters.
inline ov::platform::AdapterRecord Adapter(std::uint32_t index, const std::string& name,
                                           std::vector<ov::platform::UnicastAddress> addresses,
                                           std::uint32_t type = ov::platform::kIfTypeEthernet,
                                           std::uint32_t oper = ov::platform::kOperStatusUp) {
    ov::platform::AdapterRecord r;
    r.index = index;
    r.description = name;
    r.ifType = type;
    r.operStatus = oper;
    r.unicast = std::move(addresses);
    return r;
}
inline std::uint32_t NetOrder(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    const std::uint8_t bytes[4] = {a, b, c, d};
    std::uint32_t v = 0;
    // Copying the bytes keeps their order in memory whatever the host's byte order. NetOrder(127,
    // 0, 0, 1) reads as 0x0100007F on a little-endian machine.
    std::memcpy(&v, bytes, 4);
    return v;
}

}  // namespace ovtest
