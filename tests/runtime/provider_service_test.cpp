// The context provider service base: the port retries with real sockets in the way, the
// dispatch of real messages and disconnections to the hooks, and the reset.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "ovruntime/runtime_provider_service.h"
#include "runtime_test_util.h"
#include "support/event_queue.h"

namespace {

using namespace rttest;

// Exercises CContextProviderServiceBase over real loopback sockets. TestService turns the hook
// calls of the base into Hook records in a queue, which the test thread takes out in order with a
// time limit. The port tests occupy chosen ports through FindPortRun before constructing the
// service, while the messaging tests let the system choose a port, link a real CIPCClient to it
// with Connect, and compare what the client does with the hooks that arrive. Construction reports
// its result through a status reference, so each test looks at that before it relies on the
// service.
constexpr IPC_IDENTITY kProvider = static_cast<IPC_IDENTITY>(6);
constexpr IPC_IDENTITY kModule = static_cast<IPC_IDENTITY>(7);

// One recorded hook call. Fields that a kind does not carry keep their defaults: Start has neither
// peer nor message, and Done has no message id or payload.
struct Hook {
    enum Kind { Start, Done, Other } kind;
    IPC_IDENTITY peer{};
    unsigned short peerId = 0;
    unsigned int messageId = 0;
    Bytes payload;
};

class TestService : public CContextProviderServiceBase {
public:
    TestService(unsigned int port, OV_STATUSCODE& status, std::list<IPC_IDENTITY> peers = {kModule})
        : CContextProviderServiceBase(kProvider, static_cast<OVRuntime::CONTEXT_PROVIDER_TYPE>(5),
                                      peers, port, status, 0) {}
    // Stops the server while hooks_ and the overrides still exist. Left to the base destructor, a
    // late message or disconnection could reach an object whose derived part is already gone. The
    // result is ignored, since a test may have stopped the service itself.
    ~TestService() override { StopServing(); }

    using CContextProviderServiceBase::OnPeerStateChanged;
    using CContextProviderServiceBase::StopServing;

    // Returns empty when nothing arrives in time. The long default suits hooks that must come;
    // pass a short wait to check that none does.
    std::optional<Hook> Next(std::chrono::milliseconds wait = 3000ms) { return hooks_.Next(wait); }

protected:
    void OnStartRequest() override { push(Hook{Hook::Start, {}, 0, 0, {}}); }
    void OnPeerDone(IPC_IDENTITY peer, unsigned short peerId) override {
        push(Hook{Hook::Done, peer, peerId, 0, {}});
    }
    void OnServiceMsgRecv(const IPC_MESSAGE& message, IPC_IDENTITY peer,
                          unsigned short peerId) override {
        Hook h{Hook::Other, peer, peerId, message.messageId, {}};
        // The payload is copied because the record outlives the call, and the pointer is not
        // touched when the length is 0.
        if (message.payloadLen != 0)
            h.payload.assign(message.payload, message.payload + message.payloadLen);
        push(std::move(h));
    }

private:
    void push(Hook h) { hooks_.Push(std::move(h)); }
    ovtest::EventQueue<Hook> hooks_;
};

// A port P from the system such that P, P+5, P+15, P+30 and P+50 are all free now; the
// returned sockets hold the first `hold` of them.
struct PortRun {
    // Stays 0 when no suitable run was found, so callers check it before using the ports.
    unsigned int base = 0;
    std::vector<std::unique_ptr<RawPeer>> held;
};
PortRun FindPortRun(int hold) {
    // Distances from the first port, not single steps: the steps grow by 5 each time (5, 10, 15,
    // 20), which gives 5, 15, 30 and 50.
    static const unsigned int offsets[] = {0, 5, 15, 30, 50};
    for (int attempt = 0; attempt < 200; ++attempt) {
        auto first = std::make_unique<RawPeer>();
        // The highest usable P is 65485, whose P+50 is 65535; above that the 16-bit cast below
        // would wrap to a low port.
        if (!first->ok() || first->port() > 65535 - 50) continue;
        PortRun run;
        run.base = first->port();
        bool free = true;
        // Keeps the sockets open until the whole run has been tested. The first goes in at index
        // 0, so that index i here matches offsets[i].
        std::vector<std::unique_ptr<RawPeer>> probes;
        probes.push_back(std::move(first));
        for (int i = 1; i < 5 && free; ++i) {
            auto p = std::make_unique<RawPeer>(ovtest::kLoopback,
                                               static_cast<std::uint16_t>(run.base + offsets[i]));
            free = p->ok();
            probes.push_back(std::move(p));
        }
        if (!free) continue;
        // With `hold` 2, the sockets on P and P+5 move to the result and the other three stay
        // behind in `probes`.
        for (int i = 0; i < 5; ++i)
            if (i < hold) run.held.push_back(std::move(probes[static_cast<std::size_t>(i)]));
        return run;  // the probes beyond `hold` close here, leaving their ports free
    }
    return {};
}

TEST(ContextProviderServiceBase, SkipsPortsInUseAndBindsTheThirdPort) {
    Logs();
    PortRun run = FindPortRun(2);
    ASSERT_NE(run.base, 0U);
    OV_STATUSCODE status = OV_E_FAIL;
    TestService service(run.base, status);
    EXPECT_EQ(status, OV_S_OK);
    // P and P+5 are held by `run`, so the third candidate, P+15, is the first that can be bound.
    // The two failed attempts do not show in the status.
    EXPECT_EQ(service.GetPort(), run.base + 15);
}

TEST(ContextProviderServiceBase, AllFivePortsBusyReportsPortInUseOnce) {
    Logs().Mark();
    PortRun run = FindPortRun(5);
    ASSERT_NE(run.base, 0U);
    // The next step, +75, is never tried: a sixth socket there must stay undisturbed.
    OV_STATUSCODE status = OV_E_FAIL;
    TestService service(run.base, status);
    EXPECT_EQ(status, OV_E_PORT_IN_USE);
    EXPECT_EQ(service.GetPort(), 0U);
    // Five failed attempts give a single error record, written after the last one.
    EXPECT_EQ(Logs().Count("Unable to create IPC server."), 1U);
    auto line = Logs().WaitFor("Unable to create IPC server.");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->function(), "CContextProviderServiceBase::CContextProviderServiceBase");
    // Asked only now: the logger drops records that find the capture's queue full.
    EXPECT_FALSE(service.ArePeersConnected());
    auto down = Logs().WaitFor("CContextProviderServiceBase::IsRunning IPC server not up.");
    ASSERT_TRUE(down);
    EXPECT_EQ(down->function(), "CContextProviderServiceBase::ArePeersConnected");
    // A reset without a server calls nothing.
    EXPECT_EQ(service.StopServing(), OV_E_INVALID_STATE);
}

TEST(ContextProviderServiceBase, RetriesNeverWrapPastTheLastPort) {
    Logs();
    RawPeer busy(ovtest::kLoopback, 65530);
    if (!busy.ok()) GTEST_SKIP() << "port 65530 is taken on this machine";
    OV_STATUSCODE status = OV_E_FAIL;
    // 65530 + 5 is the identity-port marker and beyond lies a wrap to a low port: no retry.
    TestService service(65530, status);
    EXPECT_EQ(status, OV_E_PORT_IN_USE);
    EXPECT_EQ(service.GetPort(), 0U);

    OV_STATUSCODE tooHigh = OV_E_FAIL;
    TestService invalid(70000, tooHigh);
    // 70000 is refused outright, not cut to 16 bits, which would give port 4464.
    EXPECT_EQ(tooHigh, OV_E_INVALID_PARAMETER);
}

TEST(ContextProviderServiceBase, FailedSetupLeavesNoServer) {
    Logs().Mark();
    OV_STATUSCODE status = OV_E_FAIL;
    TestService service(0, status, {});  // no peers: the server refuses to start
    EXPECT_EQ(status, OV_E_FAIL);
    EXPECT_TRUE(Logs().WaitFor(
        "CContextProviderServiceBase::CContextProviderServiceBase Unable to setup IPC server."));
    EXPECT_FALSE(service.ArePeersConnected());
}

// Connects a module's client, made with `made`, to `service`.
void Connect(CIPCClient& client, OV_STATUSCODE made, StateLink& link, const TestService& service) {
    ASSERT_EQ(made, OV_S_OK);
    // The call only begins connecting, so its OV_S_OK does not mean that the link is up; the wait
    // below does. An ASSERT leaves only this function, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(client.ConnectAsync(kProvider, -1, 0, static_cast<unsigned short>(service.GetPort())),
              OV_S_OK);
    ASSERT_TRUE(link.Wait(true));
}

IPC_MESSAGE Request(unsigned int id, const Bytes& payload = {}) {
    return MakeMessage(IPC_MSG_REQUEST, id, payload);
}

TEST(ContextProviderServiceBase, DispatchesMessagesAndDisconnectionsToTheHooks) {
    Logs();
    OV_STATUSCODE status = OV_E_FAIL;
    TestService service(0, status);
    ASSERT_EQ(status, OV_S_OK);
    // Port 0 asked the system for a port, and GetPort must give the real one for the client to
    // connect to.
    ASSERT_NE(service.GetPort(), 0U);
    EXPECT_FALSE(service.ArePeersConnected());

    StateLink link;
    OV_STATUSCODE cs = OV_E_FAIL;
    CIPCClient client(kModule, &link, cs, 65535);
    ASSERT_NO_FATAL_FAILURE(Connect(client, cs, link, service));
    // The client can see the link before the service has handled its side, so this waits for the
    // service's own record before asking about peers.
    EXPECT_TRUE(
        Logs().WaitFor("CContextProviderServiceBase::OnPeerStateChanged - Peer connected."));
    EXPECT_TRUE(service.ArePeersConnected());

    // Message 2000 is delivered as OnStartRequest and 2001 as OnPeerDone, while 77 goes to
    // OnServiceMsgRecv with its id and payload.
    ASSERT_EQ(client.SendRequest(Request(2000)), OV_S_OK);
    auto start = service.Next();
    ASSERT_TRUE(start);
    EXPECT_EQ(start->kind, Hook::Start);

    ASSERT_EQ(client.SendRequest(Request(2001)), OV_S_OK);
    auto done = service.Next();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->kind, Hook::Done);
    EXPECT_EQ(done->peer, kModule);
    // Kept to check that the later message and the disconnection are reported for this same
    // connection.
    const unsigned short peerId = done->peerId;
    EXPECT_NE(peerId, 0);

    ASSERT_EQ(client.SendRequest(Request(77, {1, 2, 3})), OV_S_OK);
    auto other = service.Next();
    ASSERT_TRUE(other);
    EXPECT_EQ(other->kind, Hook::Other);
    EXPECT_EQ(other->messageId, 77U);
    EXPECT_EQ(other->payload, (Bytes{1, 2, 3}));
    EXPECT_EQ(other->peer, kModule);
    EXPECT_EQ(other->peerId, peerId);

    // The module leaves: its reset is a disconnection of the same peer.
    ASSERT_EQ(client.Stop(), OV_S_OK);
    auto gone = service.Next();
    ASSERT_TRUE(gone);
    // Done stands for both message 2001 and a lost connection, so one peer can cause it twice, as
    // here. An override has to cope with that.
    EXPECT_EQ(gone->kind, Hook::Done);
    EXPECT_EQ(gone->peer, kModule);
    EXPECT_EQ(gone->peerId, peerId);
    // Asked right after the hook arrived: the service must already count the peer as gone by the
    // time it calls OnPeerDone.
    EXPECT_FALSE(service.ArePeersConnected());

    // A connection state that is neither connected nor disconnected only logs.
    service.OnPeerStateChanged(kModule, peerId, IPC_CONNECTING);
    EXPECT_TRUE(
        Logs().WaitFor("CContextProviderServiceBase::OnPeerStateChanged Invalid State received."));
    EXPECT_FALSE(service.Next(100ms));

    EXPECT_EQ(service.StopServing(), OV_S_OK);
    EXPECT_FALSE(service.ArePeersConnected());
    // The first call took the server down, so a repeat reports an invalid state. The destructor of
    // TestService then calls it once more without harm.
    EXPECT_EQ(service.StopServing(), OV_E_INVALID_STATE);
}

TEST(ContextProviderServiceBase, ResetSendsEachPeerItsReset) {
    Logs();
    OV_STATUSCODE status = OV_E_FAIL;
    TestService service(0, status);
    ASSERT_EQ(status, OV_S_OK);
    StateLink link;
    OV_STATUSCODE cs = OV_E_FAIL;
    CIPCClient client(kModule, &link, cs, 65535);
    ASSERT_NO_FATAL_FAILURE(Connect(client, cs, link, service));
    EXPECT_EQ(service.StopServing(), OV_S_OK);
    // StopServing can return before the client has processed its reset, hence the polling.
    // `connected` starts as true, so a query that leaves it unset does not pass for a
    // disconnection.
    EXPECT_TRUE(WaitUntil([&] {
        bool connected = true;
        client.IsConnected(connected);
        return !connected;
    }));
}

}  // namespace
