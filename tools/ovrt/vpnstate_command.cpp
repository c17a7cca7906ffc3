#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <boost/program_options.hpp>

#include "cli.h"
#include "command.h"
#include "event_watch.h"
#include "ovruntime/vpnstate.h"

namespace po = boost::program_options;

namespace {

// The tool is never the writer: a writer's construction would reset the shared record.
constexpr auto kToolRole = static_cast<INTER_PROCESS_ROLE>(0);

using Fields = std::array<std::uint32_t, 5>;  // the leading 32-bit fields, f0 to f4

Fields LeadingFields(const VPNSharedState& s) {
    Fields f{};
    std::memcpy(f.data(), &s, sizeof f);
    return f;
}

void SetLeadingField(VPNSharedState& s, std::size_t index, std::uint32_t value) {
    std::memcpy(reinterpret_cast<unsigned char*>(&s) + 4 * index, &value, sizeof value);
}

void PrintFields(const Fields& f, bool json) {
    if (json) {
        ovrt::PrintJsonLine({{"f0", f[0]}, {"f1", f[1]}, {"f2", f[2]}, {"f3", f[3]}, {"f4", f[4]}});
    } else {
        std::cout << "f0=" << f[0] << " f1=" << f[1] << " f2=" << f[2] << " f3=" << f[3]
                  << " f4=" << f[4] << std::endl;
    }
}

// Parses the usual options; returns an exit code when the command is done already.
std::optional<int> ParseOptions(const char* name, po::options_description& opts, int argc,
                                char** argv, po::variables_map& vm,
                                po::positional_options_description* positional = nullptr) {
    try {
        po::command_line_parser parser(argc, argv);
        parser.options(opts);
        if (positional != nullptr) parser.positional(*positional);
        po::store(parser.run(), vm);
    } catch (const po::error& e) {
        return ovrt::UsageError(name, e.what());
    }
    if (vm.count("help") != 0U) {
        std::cout << opts << "\n";
        return ovrt::kExitOk;
    }
    return std::nullopt;
}

int RunShow(int argc, char** argv) {
    po::options_description opts(
        "usage: ovrt vpnstate show [--json]\n\n"
        "Print the five leading 32-bit fields of the shared VPN state.\n\n"
        "options");
    opts.add_options()("help,h", "show this help")("json", "print one JSON object");
    po::variables_map vm;
    if (auto done = ParseOptions("vpnstate show", opts, argc, argv, vm)) return *done;

    bool ok = false;
    CSharedMemory region(kToolRole, ok);
    if (!ok) {
        ovrt::PrintStatusError("cannot open the shared VPN state", OV_E_FAIL);
        return ovrt::kExitFailed;
    }
    auto state = std::make_unique<VPNSharedState>();
    unsigned int size = sizeof *state;
    if (!region.ReadSharedMemory(size, state.get())) {
        ovrt::PrintStatusError("cannot read the shared VPN state (lock not available)",
                               OV_E_TIMEOUT);
        return ovrt::kExitFailed;
    }
    PrintFields(LeadingFields(*state), vm.count("json") != 0U);
    return ovrt::kExitOk;
}

// Takes what the reader thread reports; the main thread prints it.
class QueueingObserver final : public IVpnStateChangeObserver {
public:
    explicit QueueingObserver(CInterModuleVPNStateReader& reader)
        : m_reader(reader), m_state(std::make_unique<VPNSharedState>()) {}

    void OnVpnStateChange() override {
        m_reader.GetVPNState(*m_state);  // only the reader thread calls this
        changes.Push(LeadingFields(*m_state));
    }

    ovrt::EventQueue<Fields> changes;

private:
    CInterModuleVPNStateReader& m_reader;
    std::unique_ptr<VPNSharedState> m_state;
};

int RunWatch(int argc, char** argv) {
    po::options_description opts(
        "usage: ovrt vpnstate watch [--json] [--count N] [--timeout S]\n\n"
        "Follow the shared VPN state: one line per change notification, with the five\n"
        "leading fields. Exits 0 after N lines, 3 when the time-out ends it first; without\n"
        "either it runs until SIGINT or SIGTERM.\n\noptions");
    opts.add_options()("help,h", "show this help")("json", "print one JSON object per change")(
        "count", po::value<std::string>(), "stop after N notifications")(
        "timeout", po::value<std::string>(), "stop after S seconds");
    po::variables_map vm;
    if (auto done = ParseOptions("vpnstate watch", opts, argc, argv, vm)) return *done;
    std::optional<std::int64_t> count;
    std::optional<std::int64_t> timeout;
    if (vm.count("count") != 0U) {
        count = ovrt::ParseDecimal(vm["count"].as<std::string>(), 1, 1000000);
        if (!count) return ovrt::UsageError("vpnstate watch", "--count takes a number from 1");
    }
    if (vm.count("timeout") != 0U) {
        timeout = ovrt::ParseDecimal(vm["timeout"].as<std::string>(), 1, 86400);
        if (!timeout) return ovrt::UsageError("vpnstate watch", "--timeout takes seconds from 1");
    }
    const bool json = vm.count("json") != 0U;

    const ovrt::StopSignals stop;  // before the reader's thread exists

    bool ok = false;
    auto reader = std::make_unique<CInterModuleVPNStateReader>(ok, kToolRole);
    if (!ok) {
        ovrt::PrintStatusError("cannot open the shared VPN state", OV_E_FAIL);
        return ovrt::kExitFailed;
    }
    QueueingObserver observer(*reader);
    reader->RegisterForVpnStateChangeNotification(&observer);
    if (const OV_STATUSCODE started = reader->Start(); started != OV_S_OK) {
        ovrt::PrintStatusError("cannot watch the VPN state", started);
        return ovrt::kExitFailed;
    }

    const int exitCode = ovrt::WatchEvents(observer.changes, stop, count, timeout,
                                           [&](const Fields& f) { PrintFields(f, json); });
    reader->Stop();
    reader->DeRegisterForVpnStateChangeNotification(&observer);
    return exitCode;
}

int RunPublish(int argc, char** argv) {
    po::options_description opts(
        "usage: ovrt vpnstate publish f0=V [f1=V ...]\n\n"
        "Change leading 32-bit fields (f0 to f4, V decimal) of the shared VPN state under the\n"
        "region lock, then pulse the change event. The rest of the record is kept.\n\noptions");
    opts.add_options()("help,h", "show this help")(
        "field", po::value<std::vector<std::string>>()->composing(), "fN=V");
    po::positional_options_description positional;
    positional.add("field", -1);
    po::variables_map vm;
    if (auto done = ParseOptions("vpnstate publish", opts, argc, argv, vm, &positional))
        return *done;
    if (vm.count("field") == 0U) return ovrt::UsageError("vpnstate publish", "no field given");

    std::array<std::optional<std::uint32_t>, 5> changes;
    for (const std::string& arg : vm["field"].as<std::vector<std::string>>()) {
        const std::size_t eq = arg.find('=');
        const bool named = eq == 2 && arg[0] == 'f' && arg[1] >= '0' && arg[1] <= '4';
        const auto value =
            named ? ovrt::ParseDecimal(std::string_view(arg).substr(eq + 1), 0, UINT32_MAX)
                  : std::nullopt;
        if (!value)
            return ovrt::UsageError("vpnstate publish",
                                    "'" + arg + "' is not fN=V with N 0-4 and V 0-4294967295");
        auto& slot = changes[static_cast<std::size_t>(arg[1] - '0')];
        if (slot)
            return ovrt::UsageError("vpnstate publish",
                                    "field " + arg.substr(0, 2) + " given twice");
        slot = static_cast<std::uint32_t>(*value);
    }

    bool ok = false;
    CSharedMemory region(kToolRole, ok);
    CInterProcessSync lock(kToolRole);
    if (!ok || !lock.initLock()) {
        ovrt::PrintStatusError("cannot open the shared VPN state", OV_E_FAIL);
        return ovrt::kExitFailed;
    }
    // The lock is recursive for its holder, so the read and the write inside keep it across
    // the whole change: no other writer slips in between.
    if (!lock.Lock()) {
        ovrt::PrintStatusError("the region lock is not available", OV_E_TIMEOUT);
        return ovrt::kExitFailed;
    }
    auto state = std::make_unique<VPNSharedState>();
    unsigned int size = sizeof *state;
    bool written = region.ReadSharedMemory(size, state.get());
    if (written) {
        for (std::size_t i = 0; i < changes.size(); ++i)
            if (changes[i]) SetLeadingField(*state, i, *changes[i]);
        written = region.WriteToSharedMemory(state.get(), size);
    }
    lock.Unlock();
    if (!written) {
        ovrt::PrintStatusError("cannot update the shared VPN state", OV_E_FAIL);
        return ovrt::kExitFailed;
    }
    CInterProcessSync event(kToolRole);
    if (!event.initEvent() || !event.SignalAll()) {
        ovrt::PrintStatusError("state updated, but the change event could not be pulsed",
                               OV_E_FAIL);
        return ovrt::kExitFailed;
    }
    PrintFields(LeadingFields(*state), false);
    return ovrt::kExitOk;
}

int RunVpnstate(int argc, char** argv) {
    static const char kUsage[] =
        "usage: ovrt vpnstate show|watch|publish ...\n\n"
        "  show [--json]                          the five leading 32-bit fields\n"
        "  watch [--json] [--count N] [--timeout S]  one line per change notification\n"
        "  publish f0=V [f1=V ...]                change leading fields, then pulse\n\n"
        "Objects are looked up under OVRUNTIME_NAMESPACE.\n";
    if (argc < 2) {
        std::cerr << kUsage;
        return ovrt::kExitUsage;
    }
    const std::string sub = argv[1];
    if (sub == "--help" || sub == "-h") {
        std::cout << kUsage;
        return ovrt::kExitOk;
    }
    if (sub == "show") return RunShow(argc - 1, argv + 1);
    if (sub == "watch") return RunWatch(argc - 1, argv + 1);
    if (sub == "publish") return RunPublish(argc - 1, argv + 1);
    return ovrt::UsageError("vpnstate", "unknown subcommand '" + sub + "'");
}

const ovrt::Registrar kVpnstate{
    {"vpnstate", "vpnstate show|watch|publish   the shared VPN state: print, follow, change",
     RunVpnstate}};

}  // namespace
