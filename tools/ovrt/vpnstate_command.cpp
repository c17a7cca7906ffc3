#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "command.h"
#include "event_watch.h"
#include "options.h"
#include "ovruntime/vpnstate.h"

namespace {

// Used when an object cannot be opened; kCannotRead is for a region that opened but could not be
// read.
constexpr const char* kCannotOpen =
    "cannot open the shared VPN state (its objects are missing, or not this user's to open)";
constexpr const char* kCannotRead =
    "cannot read the shared VPN state (the region lock is not available)";

// The tool is never the writer: a writer's construction would reset the shared record.
constexpr auto kToolRole = static_cast<INTER_PROCESS_ROLE>(0);

using Fields = std::array<std::uint32_t, 5>;  // the leading 32-bit fields, f0 to f4

// Copies the first 20 bytes, five fields of 4 bytes. memcpy avoids reading the record through a
// pointer of another type.
Fields LeadingFields(const VPNSharedState& s) {
    Fields f{};
    std::memcpy(f.data(), &s, sizeof f);
    return f;
}

// The field starts at byte 4 * index: index 3 covers bytes 12 to 15. The index must be 0 to 4 to
// stay within the fields the tool handles; RunPublish takes it from an array of that size.
void SetLeadingField(VPNSharedState& s, std::size_t index, std::uint32_t value) {
    std::memcpy(reinterpret_cast<unsigned char*>(&s) + 4 * index, &value, sizeof value);
}

// A field's value: decimal, 0 to 4294967295.
std::optional<std::uint32_t> ParseValue(const std::string& text) {
    std::uint32_t v = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, v);
    // The empty test must precede text[0]. "12x" fails because parsing stops before the end, and
    // "4294967296" because it is out of range.
    if (text.empty() || text[0] < '0' || text[0] > '9' || ec != std::errc{} || stop != end)
        return std::nullopt;
    return v;
}

void PrintFields(const Fields& f, bool json) {
    if (json) {
        ov::tool::PrintJsonLine(
            {{"f0", f[0]}, {"f1", f[1]}, {"f2", f[2]}, {"f3", f[3]}, {"f4", f[4]}});
    } else {
        // endl flushes after the line, so a program reading watch's output through a pipe sees a
        // change when it happens.
        std::cout << "f0=" << f[0] << " f1=" << f[1] << " f2=" << f[2] << " f3=" << f[3]
                  << " f4=" << f[4] << std::endl;
    }
}

int RunShow(int argc, char** argv) {
    ov::tool::Options opts("vpnstate show", "vpnstate show [--json]",
                           "Print the five leading 32-bit fields of the shared VPN state.");
    opts.Json();
    if (!opts.Parse(argc, argv)) return ov::tool::kExitOk;

    bool ok = false;
    CSharedMemory region(kToolRole, ok);
    if (!ok) ov::tool::Fail(kCannotOpen, OV_E_FAIL);
    // The record is zeroed and held on the heap, and its size is passed along with the buffer.
    auto state = std::make_unique<VPNSharedState>();
    unsigned int size = sizeof *state;
    if (!region.ReadSharedMemory(size, state.get())) ov::tool::Fail(kCannotRead, OV_E_TIMEOUT);
    PrintFields(LeadingFields(*state), opts.JsonWanted());
    return ov::tool::kExitOk;
}

// Takes what the reader thread reports; the main thread prints it.
class QueueingObserver final : public IVpnStateChangeObserver {
public:
    // Keeps a reference to the reader, which must therefore outlive the observer.
    explicit QueueingObserver(CInterModuleVPNStateReader& reader)
        : m_reader(reader), m_state(std::make_unique<VPNSharedState>()) {}

    // Runs on the reader's thread. It copies the state into a buffer of its own and queues five
    // values, leaving the slower printing to the other thread.
    void OnVpnStateChange() override {
        m_reader.GetVPNState(*m_state);  // only the reader thread calls this
        changes.Push(LeadingFields(*m_state));
    }

    // The meeting point of the two threads: OnVpnStateChange pushes, and WatchEvents takes from it
    // in RunWatch.
    ov::tool::EventQueue<Fields> changes;

private:
    CInterModuleVPNStateReader& m_reader;
    // Reused from one notification to the next and touched by one thread, so it has no lock.
    std::unique_ptr<VPNSharedState> m_state;
};

int RunWatch(int argc, char** argv) {
    ov::tool::Options opts(
        "vpnstate watch", "vpnstate watch [--json] [--count N] [--timeout S]",
        "Follow the shared VPN state: one line per change notification, with the five\n"
        "leading fields. Exits 0 after N lines, 3 when the time-out ends it first; without\n"
        "either it runs until SIGINT or SIGTERM.");
    opts.Json("print one JSON object per change");
    ov::tool::WatchLimits limits(opts, "notifications");
    if (!limits.Parse(argc, argv)) return ov::tool::kExitOk;
    const bool json = opts.JsonWanted();

    const ov::tool::StopSignals stop;  // before the reader's thread exists

    bool ok = false;
    auto reader = std::make_unique<CInterModuleVPNStateReader>(ok, kToolRole);
    if (!ok) ov::tool::Fail(kCannotOpen, OV_E_FAIL);
    QueueingObserver observer(*reader);
    reader->RegisterForVpnStateChangeNotification(&observer);
    if (const OV_STATUSCODE started = reader->Start(); started != OV_S_OK)
        ov::tool::Fail("cannot start the reader thread that follows the VPN state", started);

    const int exitCode = ov::tool::WatchEvents(observer.changes, stop, limits,
                                               [&](const Fields& f) { PrintFields(f, json); });
    reader->Stop();
    reader->DeRegisterForVpnStateChangeNotification(&observer);
    return exitCode;
}

int RunPublish(int argc, char** argv) {
    std::vector<std::string> fields;
    ov::tool::Options opts(
        "vpnstate publish", "vpnstate publish f0=V [f1=V ...]",
        "Change leading 32-bit fields (f0 to f4, V decimal) of the shared VPN state under the\n"
        "region lock, then pulse the change event. The rest of the record is kept.");
    opts.Rest("fN=V", fields, "a field and its new value", true);
    if (!opts.Parse(argc, argv)) return ov::tool::kExitOk;

    // An empty slot means the field was not named, which keeps it apart from a field set to 0.
    std::array<std::optional<std::uint32_t>, 5> changes;
    for (const std::string& arg : fields) {
        const std::size_t eq = arg.find('=');
        // An '=' at position 2 proves that arg[0] and arg[1] exist. "f3=7" passes with value text
        // "7"; "f5=7" and "f3" do not.
        const bool named = eq == 2 && arg[0] == 'f' && arg[1] >= '0' && arg[1] <= '4';
        const auto value = named ? ParseValue(arg.substr(eq + 1)) : std::nullopt;
        if (!value)
            throw ov::tool::UsageFailure("'" + arg + "' is not fN=V with N 0-4 and V 0-4294967295");
        // The digit was checked above, so the index is 0 to 4. All arguments are validated before
        // the shared objects are opened, so a bad one leaves the record untouched.
        auto& slot = changes[static_cast<std::size_t>(arg[1] - '0')];
        if (slot) throw ov::tool::UsageFailure("field " + arg.substr(0, 2) + " given twice");
        slot = static_cast<std::uint32_t>(*value);
    }

    bool ok = false;
    CSharedMemory region(kToolRole, ok);
    CInterProcessSync lock(kToolRole);
    if (!ok || !lock.initLock()) ov::tool::Fail(kCannotOpen, OV_E_FAIL);
    // The lock is recursive for its holder, so the read and the write inside keep it across
    // the whole change: no other writer slips in between.
    if (!lock.Lock())
        ov::tool::Fail("the region lock is not available (another process holds it)", OV_E_TIMEOUT);
    auto state = std::make_unique<VPNSharedState>();
    unsigned int size = sizeof *state;
    // The full record is read first because the write puts all of it back: fields not named must
    // carry their current values.
    bool written = region.ReadSharedMemory(size, state.get());
    if (written) {
        for (std::size_t i = 0; i < changes.size(); ++i)
            if (changes[i]) SetLeadingField(*state, i, *changes[i]);
        written = region.WriteToSharedMemory(state.get(), size);
    }
    // Released on success and failure alike, before Fail, which does not return.
    lock.Unlock();
    if (!written) ov::tool::Fail("cannot update the shared VPN state", OV_E_FAIL);
    // The event is signalled after the unlock, so a woken reader need not wait for this process to
    // let go of the region.
    CInterProcessSync event(kToolRole);
    // The new values are already in place here, so a failure is worded as a missing notification
    // and not as a failed change.
    if (!event.initEvent() || !event.SignalAll())
        ov::tool::Fail("state updated, but the change event could not be pulsed", OV_E_FAIL);
    // Shows the five fields as written, the unchanged ones included.
    PrintFields(LeadingFields(*state), false);
    return ov::tool::kExitOk;
}

// Dispatches on the first argument. Without one the usage text goes to stderr as an error; when
// asked for, it goes to stdout with success.
int RunVpnstate(int argc, char** argv) {
    static const char kUsage[] =
        "usage: ovrt vpnstate show|watch|publish ...\n\n"
        "  show [--json]                          the five leading 32-bit fields\n"
        "  watch [--json] [--count N] [--timeout S]  one line per change notification\n"
        "  publish f0=V [f1=V ...]                change leading fields, then pulse\n\n"
        "Objects are looked up under OVRUNTIME_NAMESPACE.\n";
    if (argc < 2) {
        std::cerr << kUsage;
        return ov::tool::kExitUsage;
    }
    const std::string sub = argv[1];
    if (sub == "--help" || sub == "-h") {
        std::cout << kUsage;
        return ov::tool::kExitOk;
    }
    if (sub != "show" && sub != "watch" && sub != "publish")
        throw ov::tool::UsageFailure("unknown subcommand '" + sub + "'");
    ov::tool::SetCommandName("vpnstate " + sub);
    // Dropping one argument makes the subcommand its handler's argv[0], where Parse expects the
    // command name: "vpnstate watch --json" arrives as "watch --json".
    if (sub == "show") return RunShow(argc - 1, argv + 1);
    if (sub == "watch") return RunWatch(argc - 1, argv + 1);
    return RunPublish(argc - 1, argv + 1);
}

const ov::tool::Registrar kVpnstate{
    {"vpnstate", "vpnstate show|watch|publish   the shared VPN state: print, follow, change",
     RunVpnstate}};

}  // namespace
