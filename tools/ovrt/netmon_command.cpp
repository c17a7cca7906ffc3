#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "event_watch.h"
#include "interfaces.h"
#include "options.h"
#include "ovruntime/netmon.h"
#include "platform.h"

namespace nm = OVRuntime::NetworkMonitor;

namespace {

struct Named {
    unsigned int index;
    std::string name;
};

// One report, complete in itself: names and time are fixed when it is queued, so a delay in
// printing does not alter them. The two pointers refer to string literals and need no owner.
struct Event {
    const char* kind;  // "interface" or "network"
    const char* what;  // added / removed, reachable / unreachable
    std::vector<Named> interfaces;
    std::string time;  // when the monitor reported it
};

// An interface that is up but has no address other than link-local ones does not count, because
// the listing leaves those out.
bool Relevant(const ov::tool::platform::InterfaceFacts& f) {
    return f.usable && !f.addresses.empty();
}

// The interfaces behind a change: for "added" those that became relevant (up, running, not the
// loopback, with an address) or whose addresses changed; for "removed" those that stopped
// being relevant or went away.
std::vector<Named> Changed(const std::map<unsigned int, ov::tool::platform::InterfaceFacts>& before,
                           const std::map<unsigned int, ov::tool::platform::InterfaceFacts>& after,
                           bool added) {
    // Either way: the relevant interfaces of one side that the other lacks as they are.
    const auto& side = added ? after : before;
    const auto& other = added ? before : after;
    std::vector<Named> out;
    for (const auto& [index, f] : side) {
        if (!Relevant(f)) continue;
        const auto there = other.find(index);
        if (there == other.end() || !Relevant(there->second) ||
            there->second.addresses != f.addresses)
            out.push_back({index, f.name});
    }
    return out;
}

// Queues what the monitor's threads report; the main thread prints it, one line per event.
// The interfaces are listed here, as the report comes, so they match what it reports.
class QueueingObserver final : public nm::INetworkChangeObserver {
public:
    // The first list is taken before the observer is registered, so the first report already has a
    // state to be compared with.
    explicit QueueingObserver(bool timestamps)
        : m_timestamps(timestamps), m_known(ov::tool::platform::ListInterfaces()) {}

    void OnInterfaceChange(nm::NETIF_NOTIFY_TYPE type) override {
        const bool added = type == nm::NETIF_NOTIFY_ADDED;
        auto now = ov::tool::platform::ListInterfaces();
        std::vector<Named> names;
        {
            // Comparing and replacing happen under one lock, so two reports cannot be measured
            // against the same stored list.
            const std::lock_guard<std::mutex> lock(m_knownLock);
            names = Changed(m_known, now, added);
            // The new list becomes the base for the next report. If a second report follows with
            // nothing further changed, its list of names is empty.
            m_known = std::move(now);
        }
        // Pushed after the lock is released, so the queue is not entered with m_knownLock held.
        events.Push({"interface", added ? "added" : "removed", std::move(names), stamp()});
    }
    void OnNetworkStateChange(nm::NETWORK_STATE state) override {
        events.Push({"network",
                     state == nm::NETWORK_STATE_REACHABLE ? "reachable" : "unreachable",
                     {},
                     stamp()});
    }

    ov::tool::EventQueue<Event> events;

private:
    std::string stamp() const { return m_timestamps ? ov::tool::platform::TimestampNow() : ""; }

    // Set once in the constructor and never changed, so the callbacks can read it without a lock.
    const bool m_timestamps;
    std::mutex m_knownLock;
    std::map<unsigned int, ov::tool::platform::InterfaceFacts> m_known;
};

void Print(const Event& e, bool json) {
    if (json) {
        // The first letter tells the two kinds apart: "interface" puts its value under "change",
        // "network" under "state".
        nlohmann::json out = {{"event", e.kind}, {e.kind[0] == 'i' ? "change" : "state", e.what}};
        if (e.kind[0] == 'i') {
            nlohmann::json list = nlohmann::json::array();
            for (const Named& n : e.interfaces)
                list.push_back({{"name", n.name}, {"index", n.index}});
            out["interfaces"] = list;
        }
        if (!e.time.empty()) out["time"] = e.time;
        ov::tool::PrintJsonLine(out);
        return;
    }
    std::string line = e.time.empty() ? "" : "[" + e.time + "] ";
    // The monitor's "added" means a new interface or new addresses on one ("removed" the
    // reverse), so the line says just that; the names are the tool's own reading of the list.
    line += e.kind[0] == 'i' ? std::string("interfaces or addresses ") + e.what
                             : std::string(e.kind) + ' ' + e.what;
    // With two names the line ends in ": eth0 (index 2), eth1 (index 3)"; with none, nothing is
    // added, not even the colon.
    for (std::size_t i = 0; i < e.interfaces.size(); ++i) {
        line += (i == 0 ? ": " : ", ") + e.interfaces[i].name + " (index " +
                std::to_string(e.interfaces[i].index) + ")";
    }
    // std::endl flushes each line, so a reader at the other end of a pipe sees an event at once.
    std::cout << line << std::endl;
}

int RunNetmon(int argc, char** argv) {
    bool timestamps = false;
    ov::tool::Options opts(
        "netmon", "netmon [--json] [--timestamps] [--count N] [--timeout S]",
        "Watch the network: one line per interface report (interfaces or addresses added or\n"
        "removed, with the names and indexes of the interfaces behind it) and per\n"
        "reachability report (reachable, unreachable). Exits 0 after N lines, 3 when the time-out "
        "ends it first; without\n"
        "either it runs until SIGINT or SIGTERM.");
    opts.Json("print one JSON object per event")
        .Flag("-t,--timestamps", timestamps, "start each line with the time of the report");
    ov::tool::WatchLimits limits(opts, "events");
    if (!limits.Parse(argc, argv)) return ov::tool::kExitOk;
    const bool json = opts.JsonWanted();

    const ov::tool::StopSignals stop;  // before the monitor's threads exist

    nm::CNetworkMonitor& monitor = nm::CNetworkMonitor::GetInstance();
    QueueingObserver observer(timestamps);
    monitor.RegisterForNetworkChange(&observer);
    const OV_STATUSCODE started = monitor.Start();
    if (started != OV_S_OK && started != OV_E_PARTIAL_FAILURE) {
        monitor.Stop();
        monitor.DeRegisterForNetworkChange(&observer);
        ov::tool::Fail("cannot watch the network (no change subscription could be made)", started);
    }
    if (started == OV_E_PARTIAL_FAILURE && !json) {
        ov::tool::ReportFailure(
            {"only one of the two change subscriptions is in place; watching "
             "on with it",
             started, 0});
    }

    const int exitCode = ov::tool::WatchEvents(observer.events, stop, limits,
                                               [&](const Event& e) { Print(e, json); });
    monitor.Stop();
    monitor.DeRegisterForNetworkChange(&observer);
    return exitCode;
}

const ov::tool::Registrar kNetmon{
    {"netmon", "netmon [--json] [--timestamps] [--count N] [--timeout S]  network changes",
     RunNetmon}};

}  // namespace
