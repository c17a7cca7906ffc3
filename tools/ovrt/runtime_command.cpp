// ovrt service / register / find, and the two sides of the provider demo: a context provider
// service that registers itself (provider) and a module that finds it and talks to it
// (send-provider).
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <boost/program_options.hpp>

#include "cli.h"
#include "command.h"
#include "event_watch.h"
#include "platform.h"
#include "ovruntime/ipc.h"
#include "ovruntime/logger.h"
#include "ovruntime/runtime.h"
#include "ovruntime/runtime_provider_service.h"
#include "ovruntime/runtime_service.h"

namespace po = boost::program_options;

namespace {

using OVRuntime::CONTEXT_PROVIDER_TYPE;
using OVRuntime::Endpoint;
using OVRuntime::OrvantaRuntime;

constexpr double kDefaultTimeout = 5.0;

// Parses the command line; on --help prints it and returns kExitOk through `exit`.
bool Parse(const char* name, int argc, char** argv, const po::options_description& visible,
           const po::options_description& hidden, const po::positional_options_description& pos,
           po::variables_map& vm, int& exit) {
    po::options_description all;
    all.add(visible).add(hidden);
    try {
        po::store(po::command_line_parser(argc, argv).options(all).positional(pos).run(), vm);
        // --help before the check of required arguments.
        if (vm.count("help") != 0U) {
            std::cout << visible << "\n";
            exit = ovrt::kExitOk;
            return false;
        }
        po::notify(vm);
    } catch (const po::error& e) {
        exit = ovrt::UsageError(name, e.what());
        return false;
    }
    return true;
}

// A text option's value (empty when absent).
std::string Text(const po::variables_map& vm, const char* name) {
    return vm.count(name) != 0U ? vm[name].as<std::string>() : std::string();
}

// A decimal argument in [min, max], or a usage error.
std::optional<std::int64_t> Decimal(const char* command, const char* what, const std::string& text,
                                    std::int64_t min, std::int64_t max, int& exit) {
    auto v = ovrt::ParseDecimal(text, min, max);
    if (!v) {
        exit = ovrt::UsageError(command, std::string(what) + " must be a decimal number from " +
                                             std::to_string(min) + " to " + std::to_string(max));
    }
    return v;
}

std::chrono::milliseconds Millis(double seconds) {
    return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0));
}

// Points the runtime client at another service port before it starts.
void UseServicePort(const po::variables_map& vm) {
    if (vm.count("service-port") != 0U) {
        ::setenv("OVRUNTIME_SERVICE_PORT", Text(vm, "service-port").c_str(), 1);
    }
}

// The started runtime client, or an error printed and the exit status set.
OrvantaRuntime* ConnectRuntime(const char* command, double timeout, int& exit) {
    OrvantaRuntime& rt = OrvantaRuntime::GetInstance();
    const auto deadline = std::chrono::steady_clock::now() + Millis(timeout);
    while (!rt.IsStarted()) {
        if (rt.IsStopped()) {
            ovrt::PrintError(std::string(command) +
                             ": the runtime service refused or dropped the connection");
            exit = ovrt::kExitFailed;
            return nullptr;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ovrt::PrintStatusError(std::string(command) + ": no runtime service answered",
                                   OV_E_TIMEOUT);
            rt.Stop();
            exit = ovrt::kExitFailed;
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return &rt;
}

void AddClientOptions(po::options_description& opts, double& timeout, bool json) {
    opts.add_options()("help,h", "show this help")(
        "timeout", po::value(&timeout)->default_value(kDefaultTimeout, "5"),
        "seconds to wait for the connection to the service")(
        "service-port", po::value<std::string>(),
        "the service's UDP port (default: OVRUNTIME_SERVICE_PORT, else 30501)");
    if (json) opts.add_options()("json", "print one JSON object");
}

bool ValidTimeout(const char* command, double timeout, int& exit) {
    if (timeout > 0 && timeout <= 3600) return true;
    exit = ovrt::UsageError(command, "--timeout must be more than 0 and at most 3600 seconds");
    return false;
}

// The step `find` and `send-provider` share: parse TYPE, connect the runtime client and ask the
// service for the provider of that type; a failed request is reported under `failure`. Nullopt
// when the command is over (its exit status is then in `exit`).
std::optional<std::int64_t> LookUpProvider(const char* command, const char* failure,
                                           const po::variables_map& vm, double timeout,
                                           Endpoint& endpoint, int& exit) {
    const auto type = Decimal(command, "TYPE", Text(vm, "type"), 0, 0xFFFFFFFFLL, exit);
    if (!type) return std::nullopt;
    if (!ValidTimeout(command, timeout, exit)) return std::nullopt;
    UseServicePort(vm);

    ILogger::Initialize("ovrt", 0, 0);
    OrvantaRuntime* rt = ConnectRuntime(command, timeout, exit);
    if (rt == nullptr) return std::nullopt;
    const OV_STATUSCODE status =
        rt->FindContextProvider(static_cast<CONTEXT_PROVIDER_TYPE>(*type), endpoint);
    rt->Stop();
    if (status != OV_S_OK) {
        ovrt::PrintStatusError(failure, status);
        exit = ovrt::kExitFailed;
        return std::nullopt;
    }
    return type;
}

int RunService(int argc, char** argv) {
    std::string portText;
    unsigned int keepalive = OVRuntime::CRuntimeService::kDefaultKeepaliveSeconds;
    po::options_description opts(
        "usage: ovrt service [--port PORT] [--keepalive S]\n\n"
        "Run the runtime service (IPC identity 2) on 127.0.0.1 until SIGINT or SIGTERM: it\n"
        "keeps the directory of context providers. It logs each event; with --events, or\n"
        "when standard output is a terminal, it prints one line per event too.\n\noptions");
    opts.add_options()("help,h", "show this help")(
        "port", po::value<std::string>(),
        "UDP port (default: OVRUNTIME_SERVICE_PORT, else 30501; 0: any free port)")(
        "keepalive", po::value(&keepalive)->default_value(keepalive),
        "seconds of silence before a client is probed (0: never)")(
        "events", "print one line per event (the default on a terminal)");
    po::variables_map vm;
    int exit = ovrt::kExitOk;
    if (!Parse("service", argc, argv, opts, {}, {}, vm, exit)) return exit;
    portText = Text(vm, "port");

    unsigned short port = 65535;  // identity 2's own port
    if (!portText.empty()) {
        auto v = Decimal("service", "PORT", portText, 0, 65534, exit);
        if (!v) return exit;
        port = static_cast<unsigned short>(*v);
    } else if (const char* env = std::getenv("OVRUNTIME_SERVICE_PORT"); env && *env) {
        auto v = Decimal("service", "OVRUNTIME_SERVICE_PORT", env, 1, 65534, exit);
        if (!v) return exit;
        port = static_cast<unsigned short>(*v);
    }

    ILogger::Initialize("ovrt-service", 0, 0);
    const ovrt::StopSignals stop;  // before the library starts threads
    std::mutex outMutex;
    bool outputLost = false;
    // Event lines are a transcript: when standard output goes away (a closed pipe) the service
    // says so once and serves on, its directory intact; the logger still gets every event.
    auto print = [&](const std::string& line) {
        std::lock_guard<std::mutex> lock(outMutex);
        std::cout << line << std::endl;
        if (std::cout.fail()) {
            std::cout.clear();
            if (!outputLost) {
                outputLost = true;
                std::cerr << "ovrt service: standard output is gone; serving on without event "
                             "lines"
                          << std::endl;
            }
        }
    };
    OV_STATUSCODE status = OV_E_FAIL;
    const bool events = vm.count("events") != 0U || ovrt::platform::StdoutIsTerminal();
    OVRuntime::CRuntimeService service(port, status, keepalive,
                                       events ? OVRuntime::CRuntimeService::EventSink(print)
                                              : OVRuntime::CRuntimeService::EventSink());
    if (status != OV_S_OK) {
        ovrt::PrintStatusError("service: cannot serve on port " +
                                   (port == 65535 ? std::string("30501") : std::to_string(port)),
                               status);
        return ovrt::kExitFailed;
    }
    print("runtime service listening on 127.0.0.1:" + std::to_string(service.GetPort()));
    stop.Wait(std::chrono::milliseconds(0));
    service.Stop();
    print("runtime service stopped");
    return ovrt::kExitOk;
}

int RunRegister(int argc, char** argv) {
    double timeout = kDefaultTimeout;
    std::string typeText, portText;
    po::options_description opts(
        "usage: ovrt register TYPE PORT [--timeout S] [--service-port P] [--json]\n\n"
        "Register the context provider of kind TYPE at 127.0.0.1:PORT with the running\n"
        "runtime service. A later registration of TYPE replaces this one.\n\noptions");
    AddClientOptions(opts, timeout, true);
    po::options_description hidden;
    hidden.add_options()("type", po::value<std::string>()->required())(
        "provider-port", po::value<std::string>()->required());
    po::positional_options_description pos;
    pos.add("type", 1).add("provider-port", 1);
    po::variables_map vm;
    int exit = ovrt::kExitOk;
    if (!Parse("register", argc, argv, opts, hidden, pos, vm, exit)) return exit;
    typeText = Text(vm, "type");
    portText = Text(vm, "provider-port");
    auto type = Decimal("register", "TYPE", typeText, 0, 0xFFFFFFFFLL, exit);
    if (!type) return exit;
    auto port = Decimal("register", "PORT", portText, 0, 65535, exit);
    if (!port) return exit;
    if (!ValidTimeout("register", timeout, exit)) return exit;
    UseServicePort(vm);

    ILogger::Initialize("ovrt", 0, 0);
    OrvantaRuntime* rt = ConnectRuntime("register", timeout, exit);
    if (rt == nullptr) return exit;
    const OV_STATUSCODE status = rt->RegisterContextProvider(
        static_cast<CONTEXT_PROVIDER_TYPE>(*type), Endpoint(static_cast<unsigned int>(*port)));
    rt->Stop();
    if (vm.count("json") != 0U) {
        ovrt::PrintJsonLine({{"type", *type},
                             {"port", *port},
                             {"status", static_cast<int>(status)},
                             {"statusName", OvStatusText(status)}});
    }
    if (status != OV_S_OK) {
        ovrt::PrintStatusError("register", status);
        return ovrt::kExitFailed;
    }
    if (vm.count("json") == 0U) {
        std::cout << "registered type " << *type << " at port " << *port << std::endl;
    }
    return ovrt::kExitOk;
}

int RunFind(int argc, char** argv) {
    double timeout = kDefaultTimeout;
    po::options_description opts(
        "usage: ovrt find TYPE [--timeout S] [--service-port P] [--json]\n\n"
        "Print the port of the context provider of kind TYPE that the running runtime service\n"
        "knows. Exit status 3 when none is registered.\n\noptions");
    AddClientOptions(opts, timeout, true);
    po::options_description hidden;
    hidden.add_options()("type", po::value<std::string>()->required());
    po::positional_options_description pos;
    pos.add("type", 1);
    po::variables_map vm;
    int exit = ovrt::kExitOk;
    if (!Parse("find", argc, argv, opts, hidden, pos, vm, exit)) return exit;
    Endpoint endpoint;
    const auto type = LookUpProvider("find", "find", vm, timeout, endpoint, exit);
    if (!type) return exit;
    if (vm.count("json") != 0U) {
        nlohmann::json out = {{"type", *type}, {"port", nullptr}};
        if (endpoint.isValid()) out["port"] = endpoint.port;
        ovrt::PrintJsonLine(out);
    } else if (endpoint.isValid()) {
        std::cout << endpoint.port << std::endl;
    }
    if (!endpoint.isValid()) {
        if (vm.count("json") == 0U) {
            ovrt::PrintError("find: no provider of type " + std::to_string(*type) +
                             " is registered");
        }
        return ovrt::kExitNothingFound;
    }
    return ovrt::kExitOk;
}

// The demo's context provider service: prints each hook as it fires.
class DemoProvider final : public CContextProviderServiceBase {
public:
    DemoProvider(IPC_IDENTITY identity, CONTEXT_PROVIDER_TYPE type, IPC_IDENTITY peer,
                 unsigned int port, OV_STATUSCODE& status)
        : CContextProviderServiceBase(identity, type, std::list<IPC_IDENTITY>{peer}, port, status,
                                      0) {}
    ~DemoProvider() override { StopServing(); }
    DemoProvider(const DemoProvider&) = delete;
    DemoProvider& operator=(const DemoProvider&) = delete;

    int Events() const { return m_events.load(); }

private:
    void OnStartRequest() override { say("start request (message 2000)"); }
    // Both a message 2001 and a disconnection end in OnPeerDone; the transcript tells which.
    void OnPeerStateChanged(IPC_IDENTITY peer, unsigned short peerId,
                            IPC_CONN_STATE state) override {
        m_disconnecting = state == IPC_DISCONNECTED;
        CContextProviderServiceBase::OnPeerStateChanged(peer, peerId, state);
        m_disconnecting = false;
    }
    void OnPeerDone(IPC_IDENTITY peer, unsigned short peerId) override {
        say("peer done: identity " + std::to_string(peer) + ", peer " + std::to_string(peerId) +
            (m_disconnecting ? " (disconnected)" : " (message 2001)"));
    }
    void OnServiceMsgRecv(const IPC_MESSAGE& message, IPC_IDENTITY peer,
                          unsigned short /*peerId*/) override {
        say("message " + std::to_string(message.messageId) + " from identity " +
            std::to_string(peer) + " (" + std::to_string(message.payloadLen) + " bytes)");
    }
    void say(const std::string& line) {
        std::cout << "provider: " << line << std::endl;
        ++m_events;
    }

    std::atomic<int> m_events{0};
    bool m_disconnecting = false;  // receiver thread only
};

int RunProvider(int argc, char** argv) {
    double timeout = kDefaultTimeout;
    double runFor = 0;
    int identity = 6, peer = 7, count = 0;
    std::string typeText, portText = "0";
    po::options_description opts(
        "usage: ovrt provider TYPE [PORT] [--identity I] [--peer I] [--count N]\n"
        "                     [--run-for S] [--timeout S] [--service-port P]\n\n"
        "Demo: host a context provider service of kind TYPE on 127.0.0.1:PORT (0: any free\n"
        "port; taken ports are skipped by +5, +15, +30, +50), register it with the runtime\n"
        "service, then print each peer event until N events, --run-for ends, or SIGINT/SIGTERM.\n"
        "\noptions");
    AddClientOptions(opts, timeout, false);
    opts.add_options()("identity", po::value(&identity)->default_value(identity),
                       "own IPC identity")("peer", po::value(&peer)->default_value(peer),
                                           "identity of the modules allowed to connect")(
        "count", po::value(&count)->default_value(count), "stop after N events (0: never)")(
        "run-for", po::value(&runFor)->default_value(runFor), "stop after S seconds (0: never)");
    po::options_description hidden;
    hidden.add_options()("type", po::value<std::string>()->required())("provider-port",
                                                                       po::value<std::string>());
    po::positional_options_description pos;
    pos.add("type", 1).add("provider-port", 1);
    po::variables_map vm;
    int exit = ovrt::kExitOk;
    if (!Parse("provider", argc, argv, opts, hidden, pos, vm, exit)) return exit;
    typeText = Text(vm, "type");
    if (vm.count("provider-port") != 0U) portText = Text(vm, "provider-port");
    auto type = Decimal("provider", "TYPE", typeText, 0, 0xFFFFFFFFLL, exit);
    if (!type) return exit;
    auto port = Decimal("provider", "PORT", portText, 0, 65534, exit);
    if (!port) return exit;
    if (!ValidTimeout("provider", timeout, exit)) return exit;
    if (count < 0 || runFor < 0)
        return ovrt::UsageError("provider", "--count and --run-for must not be negative");
    UseServicePort(vm);

    ILogger::Initialize("ovrt", 0, 0);
    const ovrt::StopSignals stop;  // before the library starts threads
    OV_STATUSCODE status = OV_E_FAIL;
    DemoProvider provider(
        static_cast<IPC_IDENTITY>(identity), static_cast<CONTEXT_PROVIDER_TYPE>(*type),
        static_cast<IPC_IDENTITY>(peer), static_cast<unsigned int>(*port), status);
    if (status != OV_S_OK) {
        ovrt::PrintStatusError("provider: cannot serve", status);
        return ovrt::kExitFailed;
    }
    std::cout << "provider: type " << *type << " serving on 127.0.0.1:" << provider.GetPort()
              << std::endl;

    OrvantaRuntime* rt = ConnectRuntime("provider", timeout, exit);
    if (rt == nullptr) return exit;
    status = rt->RegisterContextProvider(static_cast<CONTEXT_PROVIDER_TYPE>(*type),
                                         Endpoint(provider.GetPort()));
    rt->Stop();
    if (status != OV_S_OK) {
        ovrt::PrintStatusError("provider: register", status);
        return ovrt::kExitFailed;
    }
    std::cout << "provider: registered with the runtime service" << std::endl;

    const auto deadline = std::chrono::steady_clock::now() + Millis(runFor);
    for (;;) {
        if (stop.Wait(std::chrono::milliseconds(50))) break;
        if (count > 0 && provider.Events() >= count) break;
        if (runFor > 0 && std::chrono::steady_clock::now() >= deadline) break;
    }
    std::cout << "provider: stopped" << std::endl;
    return ovrt::kExitOk;
}

// The module's side: its IPC link to the provider, with acknowledgements counted.
class ModuleLink final : public IIPCCallback {
public:
    void OnPeerStateChanged(IPC_IDENTITY, unsigned short, IPC_CONN_STATE state) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = state;
        m_changed = true;
        m_cv.notify_all();
    }
    void OnMsgRecv(const IPC_MESSAGE&, IPC_IDENTITY, unsigned short) override {}
    void OnAckMsgRecv(unsigned int messageId) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_acked.push_back(messageId);
        m_cv.notify_all();
    }
    // The first reported state, or nullopt when none came in time.
    std::optional<IPC_CONN_STATE> WaitState(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_cv.wait_for(lock, limit, [&] { return m_changed; })) return std::nullopt;
        return m_state;
    }
    bool WaitAck(unsigned int messageId, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, limit, [&] {
            for (unsigned int id : m_acked)
                if (id == messageId) return true;
            return false;
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    IPC_CONN_STATE m_state = IPC_DISCONNECTED;
    bool m_changed = false;
    std::list<unsigned int> m_acked;
};

int RunSendProvider(int argc, char** argv) {
    double timeout = kDefaultTimeout;
    int as = 7, identity = 6;
    po::options_description opts(
        "usage: ovrt send-provider TYPE [--as I] [--identity I] [--timeout S]\n"
        "                          [--service-port P]\n\n"
        "Demo: act as a module: find the provider of kind TYPE through the runtime service,\n"
        "connect to it as identity --as, send it message 2000 (start) and 2001 (done), each\n"
        "acknowledged, and leave. Exit status 3 when no provider is registered.\n\noptions");
    AddClientOptions(opts, timeout, false);
    opts.add_options()("as", po::value(&as)->default_value(as), "own IPC identity")(
        "identity", po::value(&identity)->default_value(identity), "the provider's IPC identity");
    po::options_description hidden;
    hidden.add_options()("type", po::value<std::string>()->required());
    po::positional_options_description pos;
    pos.add("type", 1);
    po::variables_map vm;
    int exit = ovrt::kExitOk;
    if (!Parse("send-provider", argc, argv, opts, hidden, pos, vm, exit)) return exit;
    Endpoint endpoint;
    const auto type =
        LookUpProvider("send-provider", "send-provider: find", vm, timeout, endpoint, exit);
    if (!type) return exit;
    if (!endpoint.isValid() || endpoint.port == 0 || endpoint.port > 65534) {
        ovrt::PrintError("send-provider: no usable provider of type " + std::to_string(*type) +
                         " is registered");
        return ovrt::kExitNothingFound;
    }
    std::cout << "module: provider of type " << *type << " is at port " << endpoint.port
              << std::endl;

    ModuleLink link;
    OV_STATUSCODE status = OV_E_FAIL;
    CIPCClient client(static_cast<IPC_IDENTITY>(as), &link, status, 65535);
    if (status != OV_S_OK) {
        ovrt::PrintStatusError("send-provider: IPC client", status);
        return ovrt::kExitFailed;
    }
    status = client.ConnectAsync(static_cast<IPC_IDENTITY>(identity), -1, 0,
                                 static_cast<unsigned short>(endpoint.port));
    const auto state = status == OV_S_OK ? link.WaitState(Millis(timeout)) : std::nullopt;
    if (!state || *state != IPC_CONNECTED) {
        ovrt::PrintStatusError("send-provider: the provider did not accept the connection",
                               status != OV_S_OK ? status : OV_E_TIMEOUT);
        return ovrt::kExitFailed;
    }
    std::cout << "module: connected to the provider" << std::endl;
    for (unsigned int id : {CContextProviderServiceBase::kStartRequestMsgId,
                            CContextProviderServiceBase::kPeerDoneMsgId}) {
        IPC_MESSAGE request;
        request.type = IPC_MSG_REQUEST;
        request.messageId = id;
        status = client.SendRequest(request);
        if (status != OV_S_OK || !link.WaitAck(id, Millis(timeout))) {
            ovrt::PrintStatusError("send-provider: message " + std::to_string(id),
                                   status != OV_S_OK ? status : OV_E_TIMEOUT);
            return ovrt::kExitFailed;
        }
        std::cout << "module: sent message " << id << ", acknowledged" << std::endl;
    }
    client.Stop();
    return ovrt::kExitOk;
}

const ovrt::Registrar kService{
    {"service", "service [--port PORT]  run the runtime service until SIGINT/SIGTERM", RunService}};
const ovrt::Registrar kRegister{
    {"register", "register TYPE PORT    register a context provider with the runtime service",
     RunRegister}};
const ovrt::Registrar kFind{
    {"find", "find TYPE             print the provider's port (exit 3: none registered)", RunFind}};
const ovrt::Registrar kProvider{
    {"provider", "provider TYPE [PORT]  demo: a context provider service that registers itself",
     RunProvider}};
const ovrt::Registrar kSendProvider{
    {"send-provider", "send-provider TYPE    demo: find a provider, send it messages 2000 and 2001",
     RunSendProvider}};

}  // namespace
