#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <boost/program_options.hpp>

#include "cli.h"
#include "command.h"
#include "event_watch.h"
#include "ovruntime/netmon.h"

namespace po = boost::program_options;
namespace nm = OVRuntime::NetworkMonitor;

namespace {

struct Event {
    const char* kind;  // "interface" or "network"
    const char* what;  // added / removed, reachable / unreachable
};

// Queues what the monitor's threads report; the main thread prints it, one line per event.
class QueueingObserver final : public nm::INetworkChangeObserver {
public:
    void OnInterfaceChange(nm::NETIF_NOTIFY_TYPE type) override {
        events.Push({"interface", type == nm::NETIF_NOTIFY_ADDED ? "added" : "removed"});
    }
    void OnNetworkStateChange(nm::NETWORK_STATE state) override {
        events.Push(
            {"network", state == nm::NETWORK_STATE_REACHABLE ? "reachable" : "unreachable"});
    }

    ovrt::EventQueue<Event> events;
};

int RunNetmon(int argc, char** argv) {
    po::options_description opts(
        "usage: ovrt netmon [--json] [--count N] [--timeout S]\n\n"
        "Watch the network: one line per interface change (added, removed) and per\n"
        "reachability report (reachable, unreachable). Exits 0 after N lines, 3 when the\n"
        "time-out ends it first; without either it runs until SIGINT or SIGTERM.\n\noptions");
    // Held as lists: a plain string option trips a false null-dereference warning inside
    // program_options; a repeated option is refused below.
    std::vector<std::string> countText;
    std::vector<std::string> timeoutText;
    opts.add_options()("help,h", "show this help")("json", "print one JSON object per event")(
        "count", po::value(&countText), "stop after N events")("timeout", po::value(&timeoutText),
                                                               "stop after S seconds");
    po::variables_map vm;
    try {
        po::store(po::command_line_parser(argc, argv).options(opts).run(), vm);
        po::notify(vm);
    } catch (const po::error& e) {
        return ovrt::UsageError("netmon", e.what());
    }
    if (vm.count("help") != 0U) {
        std::cout << opts << "\n";
        return ovrt::kExitOk;
    }
    if (countText.size() > 1 || timeoutText.size() > 1)
        return ovrt::UsageError("netmon", "--count and --timeout are given at most once");
    std::optional<std::int64_t> count;
    std::optional<std::int64_t> timeout;
    if (!countText.empty()) {
        count = ovrt::ParseDecimal(countText.front(), 1, 1000000);
        if (!count) return ovrt::UsageError("netmon", "--count takes a number from 1");
    }
    if (!timeoutText.empty()) {
        timeout = ovrt::ParseDecimal(timeoutText.front(), 1, 86400);
        if (!timeout) return ovrt::UsageError("netmon", "--timeout takes seconds from 1");
    }
    const bool json = vm.count("json") != 0U;

    const ovrt::StopSignals stop;  // before the monitor's threads exist

    nm::CNetworkMonitor& monitor = nm::CNetworkMonitor::GetInstance();
    QueueingObserver observer;
    monitor.RegisterForNetworkChange(&observer);
    const OV_STATUSCODE started = monitor.Start();
    if (started != OV_S_OK && started != OV_E_PARTIAL_FAILURE) {
        ovrt::PrintStatusError("cannot watch the network", started);
        monitor.Stop();
        monitor.DeRegisterForNetworkChange(&observer);
        return ovrt::kExitFailed;
    }
    if (started == OV_E_PARTIAL_FAILURE)
        ovrt::PrintStatusError("only one of the two change subscriptions is in place", started);

    const int exitCode =
        ovrt::WatchEvents(observer.events, stop, count, timeout, [&](const Event& e) {
            if (json) {
                ovrt::PrintJsonLine(
                    {{"event", e.kind}, {e.kind[0] == 'i' ? "change" : "state", e.what}});
            } else {
                std::cout << e.kind << ' ' << e.what << std::endl;
            }
        });
    monitor.Stop();
    monitor.DeRegisterForNetworkChange(&observer);
    return exitCode;
}

const ovrt::Registrar kNetmon{
    {"netmon", "netmon [--json] [--count N] [--timeout S]  interface changes and reachability",
     RunNetmon}};

}  // namespace
