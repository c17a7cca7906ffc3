// ovrt service / register / find, and the two sides of the provider demo: a context provider
// service that registers itself (provider) and a module that finds it and talks to it
// (send-provider).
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

#include "command.h"
#include "event_watch.h"
#include "options.h"
#include "ovruntime/ipc.h"
#include "ovruntime/logger.h"
#include "ovruntime/runtime.h"
#include "ovruntime/runtime_provider_service.h"
#include "ovruntime/runtime_service.h"
#include "platform.h"
#include "settings_check.h"

namespace {

using OVRuntime::CONTEXT_PROVIDER_TYPE;
using OVRuntime::Endpoint;
using OVRuntime::OrvantaRuntime;

// Holds only until Apply parses timeoutText, so the default that takes effect is the text "5"
// below. Change both together, and the help text with them.
constexpr double kDefaultTimeout = 5.0;

// Fractions of a millisecond are cut off: 1.5 gives 1500, but 0.0004 gives 0, a wait that is over
// at once. Callers pass at most 86400 seconds, far within the range of the integer.
std::chrono::milliseconds Millis(double seconds) {
    return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0));
}

// TYPE, the provider's kind: registered as the command's first positional argument, read
// after the parse.
class ProviderType {
public:
    explicit ProviderType(ov::tool::Options& opts) {
        opts.Positional("TYPE", m_text, "the provider's kind (decimal)", true);
    }
    std::int64_t Value() const { return ov::tool::Decimal("TYPE", m_text, 0, 0xFFFFFFFFLL); }

private:
    std::string m_text;
};

// The options every client command shares: how long to wait for the service, and where it is.
struct ClientOptions {
    std::string timeoutText = "5";
    std::string servicePortText;
    double timeout = kDefaultTimeout;

    // The parser keeps references to the two texts, so a command declares its ClientOptions before
    // its Options and leaves it in place until Parse returns.
    void AddTo(ov::tool::Options& opts) {
        opts.Value("--timeout", timeoutText, "S",
                   "seconds to wait for the connection to the service (default 5)")
            .Value("--service-port", servicePortText, "PORT",
                   "the service's UDP port (default: OVRUNTIME_SERVICE_PORT, else 30501)");
    }
    // Checks the values and points the runtime client at the service before it starts.
    void Apply(const ov::tool::Options& opts) {
        // Apply belongs after Parse, when timeoutText holds what the user typed, and before
        // ConnectRuntime, which uses the timeout and starts from the environment set here.
        timeout = ov::tool::Seconds("--timeout", timeoutText, 3600);
        if (opts.Given("--service-port")) {
            // Called only for its check; the number is dropped and the text goes into the
            // environment as typed, so "030501" passes and is exported with its leading zero.
            ov::tool::Decimal("--service-port", servicePortText, 1, 65534);
            ov::tool::platform::SetEnvironment("OVRUNTIME_SERVICE_PORT", servicePortText);
        } else {
            ov::tool::CheckServicePortSetting();
        }
    }
};

// The started runtime client; a failure ends the command.
OrvantaRuntime& ConnectRuntime(double timeout) {
    OrvantaRuntime& rt = OrvantaRuntime::GetInstance();
    // A steady clock keeps the limit right when the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + Millis(timeout);
    // The client is polled every 5 ms, and success is tested first, so a client that is already
    // started is returned even when the timeout is 0. A stopped client ends the wait at once
    // instead of using up the timeout.
    while (!rt.IsStarted()) {
        if (rt.IsStopped())
            ov::tool::Fail("the runtime service refused or dropped the connection", OV_E_FAIL);
        if (std::chrono::steady_clock::now() >= deadline) {
            // Fail throws, and unwinding does not stop a client held only by reference, so it is
            // stopped here first. On success that duty passes to the caller.
            rt.Stop();
            ov::tool::Fail("no runtime service answered (is 'ovrt service' running on that port?)",
                           OV_E_TIMEOUT);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return rt;
}

// The step `find` and `send-provider` share: connect the runtime client and ask the service
// for the provider of that type.
Endpoint LookUpProvider(std::int64_t type, double timeout) {
    ILogger::Initialize("ovrt", 0, 0);
    OrvantaRuntime& rt = ConnectRuntime(timeout);
    Endpoint endpoint;
    const OV_STATUSCODE status =
        rt.FindContextProvider(static_cast<CONTEXT_PROVIDER_TYPE>(type), endpoint);
    // Stopped before the status is looked at, so the client is shut down on the failing path as
    // well.
    rt.Stop();
    if (status != OV_S_OK) ov::tool::Fail("the service did not answer the lookup", status);
    return endpoint;
}

// Settles port and keepalive first, so a usage error comes before anything is bound, then builds
// the service, announces it and sleeps until a stop signal. The locals are declared in an order
// that matters: the mutex, the flag and the print function come before the service that uses them
// and so outlive it.
int RunService(int argc, char** argv) {
    std::string portText;
    std::string keepaliveText =
        std::to_string(OVRuntime::CRuntimeService::kDefaultKeepaliveSeconds);
    bool eventsWanted = false;
    ov::tool::Options opts(
        "service", "service [--port PORT] [--keepalive S] [--events]",
        "Run the runtime service (IPC identity 2) on 127.0.0.1 until SIGINT or SIGTERM: it\n"
        "keeps the directory of context providers. It logs each event; with --events, or\n"
        "when standard output is a terminal, it prints one line per event too. Under a\n"
        "service manager ($NOTIFY_SOCKET) it reports ready once its socket is bound.");
    opts.Value("--port", portText, "PORT",
               "UDP port (default: OVRUNTIME_SERVICE_PORT, else 30501; 0: any free port)")
        .Value("--keepalive", keepaliveText, "S",
               "seconds of silence before a client is probed (0: never; default 60)")
        .Flag("--events", eventsWanted, "print one line per event (the default on a terminal)");
    if (!opts.Parse(argc, argv)) return ov::tool::kExitOk;

    unsigned short port = 65535;  // identity 2's own port
    if (opts.Given("--port")) {
        // The upper bound of 65534 keeps a typed port from colliding with the 65535 that means
        // "default" here, and makes the narrowing cast lossless.
        port = static_cast<unsigned short>(ov::tool::Decimal("--port", portText, 0, 65534));
    } else {
        ov::tool::CheckServicePortSetting();
        const auto env = ov::tool::platform::GetEnvironment("OVRUNTIME_SERVICE_PORT");
        // An empty variable counts as unset. This line relies on the check before it: std::stoul
        // throws on text that does not start with a number, and the cast would wrap 70000 to 4464.
        if (env && !env->empty()) port = static_cast<unsigned short>(std::stoul(*env));
    }
    const auto keepalive =
        static_cast<unsigned int>(ov::tool::Decimal("--keepalive", keepaliveText, 0, 86400));

    ILogger::Initialize("ovrt-service", 0, 0);
    const ov::tool::StopSignals stop;  // before the library starts threads
    std::mutex outMutex;
    bool outputLost = false;
    // Event lines are a transcript: when standard output goes away (a closed pipe) the service
    // says so once and serves on, its directory intact; the logger still gets every event.
    auto print = [&](const std::string& line) {
        // The service may report events while this function prints its own lines; the lock keeps
        // each line whole and guards outputLost.
        std::lock_guard<std::mutex> lock(outMutex);
        std::cout << line << std::endl;
        if (std::cout.fail()) {
            // A failed stream drops everything written to it later. Clearing the state lets the
            // next line try again, and outputLost keeps the notice on standard error from being
            // repeated.
            std::cout.clear();
            if (!outputLost) {
                outputLost = true;
                std::cerr << "ovrt service: standard output is gone; serving on without event "
                             "lines"
                          << std::endl;
            }
        }
    };
    // Starts as a failure, so a constructor that did not set it could not pass for success.
    OV_STATUSCODE status = OV_E_FAIL;
    const bool events = eventsWanted || ov::tool::platform::StdoutIsTerminal();
    // Without event lines the service gets an empty sink; the start and stop lines below are
    // printed in either case.
    OVRuntime::CRuntimeService service(port, status, keepalive,
                                       events ? OVRuntime::CRuntimeService::EventSink(print)
                                              : OVRuntime::CRuntimeService::EventSink());
    if (status != OV_S_OK) {
        // The marker 65535 is not a port a user would recognise, so the message names the default
        // in its place. A default set in the library has to be changed in this text too.
        const std::string where =
            "127.0.0.1:" + (port == 65535 ? std::string("30501") : std::to_string(port));
        ov::tool::Fail(status == OV_E_PORT_IN_USE
                           ? "cannot serve on " + where + ": another process holds the port"
                           : "cannot serve on " + where,
                       status);
    }
    // Takes the port from the service and not from `port`, which may be 0 or the marker. With
    // --port 0 the line shows the port really bound.
    const std::string listening =
        "runtime service listening on 127.0.0.1:" + std::to_string(service.GetPort());
    print(listening);
    // Sent only after the constructor succeeded and the listening line is out, so whatever the
    // manager starts next finds the socket bound.
    ov::tool::platform::NotifyServiceManager("READY=1\nSTATUS=" + listening);
    stop.Wait(std::chrono::milliseconds(0));
    ov::tool::platform::NotifyServiceManager("STOPPING=1\nSTATUS=resetting its clients");
    // An explicit stop, not left to the destructor, so that the final line is printed after the
    // service has ended and not before.
    service.Stop();
    print("runtime service stopped");
    return ov::tool::kExitOk;
}

int RunRegister(int argc, char** argv) {
    ClientOptions client;
    std::string portText;
    ov::tool::Options opts(
        "register", "register TYPE PORT [--timeout S] [--service-port PORT] [--json]",
        "Register the context provider of kind TYPE at 127.0.0.1:PORT with the running\n"
        "runtime service. A later registration of TYPE replaces this one.");
    const ProviderType typeArg(opts);
    opts.Positional("PORT", portText, "the provider's UDP port", true).Json();
    client.AddTo(opts);
    if (!opts.Parse(argc, argv)) return ov::tool::kExitOk;
    const auto type = typeArg.Value();
    const auto port = ov::tool::Decimal("PORT", portText, 0, 65535);
    client.Apply(opts);

    ILogger::Initialize("ovrt", 0, 0);
    OrvantaRuntime& rt = ConnectRuntime(client.timeout);
    const OV_STATUSCODE status = rt.RegisterContextProvider(
        static_cast<CONTEXT_PROVIDER_TYPE>(type), Endpoint(static_cast<unsigned int>(port)));
    rt.Stop();
    if (status != OV_S_OK) {
        // PORT is always a valid endpoint here (0 to 65535), so -9994 is the client's word for
        // an answer it could not read, not a refusal of the port.
        ov::tool::Fail(status == OV_E_INVALID_PARAMETER
                           ? "the service's answer to the registration could not be read (an "
                             "invalid response)"
                           : "the service did not take the registration",
                       status);
    }
    if (opts.JsonWanted()) {
        ov::tool::PrintJsonLine({{"type", type}, {"port", port}, {"registered", true}});
    } else {
        std::cout << "registered type " << type << " at port " << port << std::endl;
    }
    return ov::tool::kExitOk;
}

int RunFind(int argc, char** argv) {
    ClientOptions client;
    ov::tool::Options opts(
        "find", "find TYPE [--timeout S] [--service-port PORT] [--json]",
        "Print the port of the context provider of kind TYPE that the running runtime service\n"
        "knows. Exit status 3 when none is registered.");
    const ProviderType typeArg(opts);
    opts.Json();
    client.AddTo(opts);
    if (!opts.Parse(argc, argv)) return ov::tool::kExitOk;
    const auto type = typeArg.Value();
    client.Apply(opts);
    const Endpoint endpoint = LookUpProvider(type, client.timeout);
    if (!endpoint.isValid()) {
        ov::tool::Fail("no provider of type " + std::to_string(type) + " is registered",
                       OV_E_NOT_FOUND, ov::tool::kExitNothingFound);
    }
    if (opts.JsonWanted()) {
        ov::tool::PrintJsonLine({{"type", type}, {"port", endpoint.port}});
    } else {
        std::cout << endpoint.port << std::endl;
    }
    return ov::tool::kExitOk;
}

// The demo's context provider service: prints each hook as it fires.
class DemoProvider final : public CContextProviderServiceBase {
public:
    DemoProvider(IPC_IDENTITY identity, CONTEXT_PROVIDER_TYPE type, IPC_IDENTITY peer,
                 unsigned int port, OV_STATUSCODE& status)
        : CContextProviderServiceBase(identity, type, std::list<IPC_IDENTITY>{peer}, port, status,
                                      0) {}
    // Stops serving while this class's hooks and counter still exist. By the time the base
    // destructor runs they are gone, and a late event would no longer reach the overrides.
    ~DemoProvider() override { StopServing(); }
    DemoProvider(const DemoProvider&) = delete;
    DemoProvider& operator=(const DemoProvider&) = delete;

    // Read by the main loop while another thread counts, hence the atomic.
    int Events() const { return m_events.load(); }

private:
    void OnStartRequest() override { say("start request (message 2000)"); }
    // Both a message 2001 and a disconnection end in OnPeerDone; the transcript tells which.
    void OnPeerStateChanged(IPC_IDENTITY peer, unsigned short peerId,
                            IPC_CONN_STATE state) override {
        // The flag is raised around the base call because OnPeerDone is reached from inside it and
        // has no parameter that tells the cause. Lowering it afterwards lets a later message 2001
        // be reported as what it is.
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
    // Prints before counting, so when the main loop sees the N-th event its line has already been
    // written. Each hook that speaks counts as one: with --count 2, a start request followed by
    // message 2001 is enough to end the demo.
    void say(const std::string& line) {
        std::cout << "provider: " << line << std::endl;
        ++m_events;
    }

    std::atomic<int> m_events{0};
    bool m_disconnecting = false;  // receiver thread only
};

int RunProvider(int argc, char** argv) {
    ClientOptions client;
    std::string portText = "0", identityText = "6", peerText = "7", countText = "0", runForText;
    ov::tool::Options opts(
        "provider",
        "provider TYPE [PORT] [--identity I] [--peer I] [--count N]\n"
        "                     [--run-for S] [--timeout S] [--service-port PORT]",
        "Demo: host a context provider service of kind TYPE on 127.0.0.1:PORT (0: any free\n"
        "port; taken ports are skipped by +5, +15, +30, +50), register it with the runtime\n"
        "service, then print each peer event until N events, --run-for ends, or SIGINT/SIGTERM.");
    const ProviderType typeArg(opts);
    opts.Positional("PORT", portText, "its UDP port (default 0: any free port)", false)
        .Value("--identity", identityText, "I", "own IPC identity (default 6)")
        .Value("--peer", peerText, "I", "identity of the modules allowed to connect (default 7)")
        .Value("--count", countText, "N", "stop after N events (0: never; the default)")
        .Value("--run-for", runForText, "S", "stop after S seconds (default: never)");
    client.AddTo(opts);
    if (!opts.Parse(argc, argv)) return ov::tool::kExitOk;
    const auto type = typeArg.Value();
    const auto port = ov::tool::Decimal("PORT", portText, 0, 65534);
    const auto identity = ov::tool::Identity("--identity", identityText);
    const auto peer = ov::tool::Identity("--peer", peerText);
    const auto count = ov::tool::Decimal("--count", countText, 0, 1000000);
    const double runFor =
        opts.Given("--run-for") ? ov::tool::Seconds("--run-for", runForText, 86400) : 0.0;
    client.Apply(opts);
    const double timeout = client.timeout;

    ILogger::Initialize("ovrt", 0, 0);
    const ov::tool::StopSignals stop;  // before the library starts threads
    OV_STATUSCODE status = OV_E_FAIL;
    DemoProvider provider(static_cast<IPC_IDENTITY>(identity),
                          static_cast<CONTEXT_PROVIDER_TYPE>(type), static_cast<IPC_IDENTITY>(peer),
                          static_cast<unsigned int>(port), status);
    if (status != OV_S_OK) ov::tool::Fail("cannot serve on 127.0.0.1:" + portText, status);
    std::cout << "provider: type " << type << " serving on 127.0.0.1:" << provider.GetPort()
              << std::endl;

    OrvantaRuntime& rt = ConnectRuntime(timeout);
    status = rt.RegisterContextProvider(static_cast<CONTEXT_PROVIDER_TYPE>(type),
                                        Endpoint(provider.GetPort()));
    rt.Stop();
    if (status != OV_S_OK) ov::tool::Fail("the service did not take the registration", status);
    std::cout << "provider: registered with the runtime service" << std::endl;

    const auto deadline = std::chrono::steady_clock::now() + Millis(runFor);
    for (;;) {
        if (stop.Wait(std::chrono::milliseconds(50))) break;
        if (count > 0 && provider.Events() >= count) break;
        if (runFor > 0 && std::chrono::steady_clock::now() >= deadline) break;
    }
    std::cout << "provider: stopped" << std::endl;
    return ov::tool::kExitOk;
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
    // The demo needs only acknowledgements, so messages from the provider are dropped.
    void OnMsgRecv(const IPC_MESSAGE&, IPC_IDENTITY, unsigned short) override {}
    void OnAckMsgRecv(unsigned int messageId) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_acked.push_back(messageId);
        m_cv.notify_all();
    }
    // The first reported state, or nullopt when none came in time.
    std::optional<IPC_CONN_STATE> WaitState(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // m_changed is never reset, so once a state has been reported each later call returns at
        // once with the current m_state. The flag is needed because m_state starts as
        // IPC_DISCONNECTED, which could not be told from a real report.
        if (!m_cv.wait_for(lock, limit, [&] { return m_changed; })) return std::nullopt;
        return m_state;
    }
    bool WaitAck(unsigned int messageId, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Searches all acknowledgements so far, since the one wanted may have arrived between
        // SendRequest and this call. Entries are not removed, so a second request with the same id
        // would be satisfied by the first one's acknowledgement; the demo sends each id once.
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
    ClientOptions service;
    std::string asText = "7", identityText = "6";
    ov::tool::Options opts(
        "send-provider",
        "send-provider TYPE [--as I] [--identity I] [--timeout S]\n"
        "                          [--service-port PORT]",
        "Demo: act as a module: find the provider of kind TYPE through the runtime service,\n"
        "connect to it as identity --as, send it message 2000 (start) and 2001 (done), each\n"
        "acknowledged, and leave. Exit status 3 when no provider is registered.");
    const ProviderType typeArg(opts);
    opts.Value("--as", asText, "I", "own IPC identity (default 7)")
        .Value("--identity", identityText, "I", "the provider's IPC identity (default 6)");
    service.AddTo(opts);
    if (!opts.Parse(argc, argv)) return ov::tool::kExitOk;
    const auto type = typeArg.Value();
    const auto as = ov::tool::Identity("--as", asText);
    const auto identity = ov::tool::Identity("--identity", identityText);
    service.Apply(opts);
    const double timeout = service.timeout;
    const Endpoint endpoint = LookUpProvider(type, timeout);
    if (!endpoint.isValid() || endpoint.port == 0 || endpoint.port > 65534) {
        ov::tool::Fail("no usable provider of type " + std::to_string(type) + " is registered",
                       OV_E_NOT_FOUND, ov::tool::kExitNothingFound);
    }
    std::cout << "module: provider of type " << type << " is at port " << endpoint.port
              << std::endl;

    ModuleLink link;
    OV_STATUSCODE status = OV_E_FAIL;
    CIPCClient client(static_cast<IPC_IDENTITY>(as), &link, status, 65535);
    if (status != OV_S_OK) ov::tool::Fail("cannot create the IPC client", status);
    status = client.ConnectAsync(static_cast<IPC_IDENTITY>(identity), -1, 0,
                                 static_cast<unsigned short>(endpoint.port));
    const auto state = status == OV_S_OK ? link.WaitState(Millis(timeout)) : std::nullopt;
    if (!state || *state != IPC_CONNECTED) {
        ov::tool::Fail("the provider did not accept the connection",
                       status != OV_S_OK ? status : OV_E_TIMEOUT);
    }
    std::cout << "module: connected to the provider" << std::endl;
    for (unsigned int id : {CContextProviderServiceBase::kStartRequestMsgId,
                            CContextProviderServiceBase::kPeerDoneMsgId}) {
        IPC_MESSAGE request;
        request.type = IPC_MSG_REQUEST;
        request.messageId = id;
        status = client.SendRequest(request);
        if (status != OV_S_OK || !link.WaitAck(id, Millis(timeout))) {
            ov::tool::Fail("message " + std::to_string(id) + " was not acknowledged",
                           status != OV_S_OK ? status : OV_E_TIMEOUT);
        }
        std::cout << "module: sent message " << id << ", acknowledged" << std::endl;
    }
    client.Stop();
    return ov::tool::kExitOk;
}

// These objects are constructed during static initialisation, and each passes on a command's name,
// its summary line and the function to run. A new command needs such an object here, since nothing
// else in this code refers to the Run functions.
const ov::tool::Registrar kService{
    {"service", "service [--port PORT]  run the runtime service until SIGINT/SIGTERM", RunService}};
const ov::tool::Registrar kRegister{
    {"register", "register TYPE PORT    register a context provider with the runtime service",
     RunRegister}};
const ov::tool::Registrar kFind{
    {"find", "find TYPE             print the provider's port (exit 3: none registered)", RunFind}};
const ov::tool::Registrar kProvider{
    {"provider", "provider TYPE [PORT]  demo: a context provider service that registers itself",
     RunProvider}};
const ov::tool::Registrar kSendProvider{
    {"send-provider", "send-provider TYPE    demo: find a provider, send it messages 2000 and 2001",
     RunSendProvider}};

}  // namespace
