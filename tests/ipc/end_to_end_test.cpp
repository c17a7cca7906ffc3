// Server and client together: in one process, between processes, and the identity ports.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>

#include "ipc_test_util.h"

using namespace ipctest;

namespace {

constexpr auto kService = static_cast<IPC_IDENTITY>(60);
constexpr auto kUser = static_cast<IPC_IDENTITY>(3);

struct Link {
    Echo echo;
    Recorder clientEvents;
    std::unique_ptr<CIPCServer> server;
    std::unique_ptr<CIPCClient> client;

    explicit Link(unsigned int serverKeepalive = 0, unsigned int clientKeepalive = 0,
                  int mask = -1) {
        OV_STATUSCODE status = OV_E_FAIL;
        server = std::make_unique<CIPCServer>(kService, &echo, status, 0);
        EXPECT_EQ(status, OV_S_OK);
        echo.server = server.get();
        EXPECT_EQ(server->Start({{kUser, true}}, serverKeepalive), OV_S_OK);
        client = std::make_unique<CIPCClient>(kUser, &clientEvents, status, 65535);
        EXPECT_EQ(status, OV_S_OK);
        EXPECT_EQ(client->ConnectAsync(kService, mask, clientKeepalive, server->BoundPort()),
                  OV_S_OK);
        auto e = clientEvents.Next(Event::State);
        EXPECT_TRUE(e && e->state == IPC_CONNECTED);
    }
};

// A child process, forked before the test makes any thread: it runs `body(in, out)` and then
// waits to be killed. The parent writes to it with Send and reads its lines with ReadLine.
class Child {
public:
    template <typename Body>
    explicit Child(Body body) {
        int down[2], up[2];
        if (::pipe(down) != 0 || ::pipe(up) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(down[1]);
            ::close(up[0]);
            body(down[0], up[1]);
            for (;;) ::pause();
        }
        ::close(down[0]);
        ::close(up[1]);
        to_ = down[1];
        from_ = up[0];
    }
    ~Child() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::close(to_);
        ::close(from_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }
    void Send(const std::string& line) const {
        const std::string l = line + "\n";
        if (::write(to_, l.data(), l.size()) < 0) throw std::runtime_error("write");
    }
    std::string ReadLine() const { return ReadLineFrom(from_); }

    static std::string ReadLineFrom(int fd) {
        std::string line;
        char c = 0;
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 5000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
};

void WriteLine(int fd, const std::string& text) {
    const std::string line = text + "\n";
    if (::write(fd, line.data(), line.size()) < 0) ::_exit(1);
}

}  // namespace

TEST(IpcEndToEnd, RequestAndWaitAgainstAServerAnsweringFromItsCallback) {
    Link link;
    for (unsigned int id = 1; id <= 50; ++id) {
        const IPC_MESSAGE req =
            MakeMessage(IPC_MSG_REQUEST, id, {static_cast<std::uint8_t>(id), 2});
        IPC_MESSAGE rsp;
        ASSERT_EQ(link.client->SendRequestAndWait(req, rsp, 3), OV_S_OK);
        EXPECT_EQ(rsp.type, IPC_MSG_RESPONSE);
        EXPECT_EQ(rsp.messageId, id);
        ASSERT_EQ(rsp.payloadLen, 2U);
        EXPECT_EQ(rsp.payload[0], id);
    }
    // The server acknowledged every request.
    EXPECT_TRUE(WaitUntil([&] { return link.clientEvents.Count(Event::Ack) == 50; }));
}

TEST(IpcEndToEnd, SendRequestAndWaitFromACallbackTimesOut) {
    Link link;
    std::atomic<int> result{0};
    link.clientEvents.SetHook([&](const IPC_MESSAGE&, IPC_IDENTITY, unsigned short) {
        const IPC_MESSAGE req = MakeMessage(IPC_MSG_REQUEST, 5, {});
        IPC_MESSAGE rsp;
        result = link.client->SendRequestAndWait(req, rsp, 1);
    });
    unsigned char sent = 0;
    const IPC_MESSAGE note = MakeMessage(IPC_MSG_NOTIFICATION, 9, {}, 1);
    ASSERT_EQ(link.server->SendNotification(note, sent), OV_S_OK);
    EXPECT_TRUE(WaitUntil([&] { return result != 0; }, 4000ms));
    EXPECT_EQ(result, OV_E_TIMEOUT);
}

TEST(IpcEndToEnd, NotificationsReachOnlyMatchingSubscribers) {
    Echo echo;
    OV_STATUSCODE status = OV_E_FAIL;
    CIPCServer server(kService, &echo, status, 0);
    ASSERT_EQ(status, OV_S_OK);
    ASSERT_EQ(server.Start({{kUser, true}}, 0), OV_S_OK);
    const int masks[] = {0x1, 0x2, -1};
    Recorder events[3];
    std::unique_ptr<CIPCClient> clients[3];
    for (int i = 0; i < 3; ++i) {
        clients[i] = std::make_unique<CIPCClient>(kUser, &events[i], status, 65535);
        ASSERT_EQ(clients[i]->ConnectAsync(kService, masks[i], 0, server.BoundPort()), OV_S_OK);
        ASSERT_TRUE(events[i].Next(Event::State));
    }
    unsigned char sent = 0;
    ASSERT_EQ(server.SendNotification(MakeMessage(IPC_MSG_NOTIFICATION, 1, {7}, 0x2), sent),
              OV_S_OK);
    EXPECT_EQ(sent, 2);
    auto n = events[1].Next(Event::Msg);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->type, IPC_MSG_NOTIFICATION);
    EXPECT_EQ(n->payload, Bytes{7});
    EXPECT_TRUE(events[2].Next(Event::Msg));
    EXPECT_FALSE(events[0].Next(Event::Msg, 200ms));
}

TEST(IpcEndToEnd, ClientStopIsReportedByTheServer) {
    Link link;
    ASSERT_EQ(link.client->Stop(), OV_S_OK);
    EXPECT_TRUE(WaitUntil([&] { return link.echo.disconnected == 1; }));
    std::list<std::pair<IPC_IDENTITY, unsigned short>> peers;
    link.server->GetConnectedPeers(peers);
    EXPECT_TRUE(peers.empty());
    EXPECT_FALSE(link.clientEvents.Next(Event::State, 100ms));  // Stop makes no callback
}

TEST(IpcEndToEnd, ServerStopDisconnectsTheClient) {
    Link link;
    ASSERT_EQ(link.server->Stop(), OV_S_OK);
    auto e = link.clientEvents.Next(Event::State);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state, IPC_DISCONNECTED);
    EXPECT_EQ(e->peer, kService);
    // The client's answering reset is reset by the server in turn: reported once more.
    e = link.clientEvents.Next(Event::State);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state, IPC_DISCONNECTED);
    EXPECT_EQ(link.echo.disconnected, 0);  // Stop reports nothing to the server's owner
}

TEST(IpcEndToEnd, DestroyingAConnectedClientResetsIt) {
    Link link;
    link.client.reset();
    EXPECT_TRUE(WaitUntil([&] { return link.echo.disconnected == 1; }));
}

TEST(IpcEndToEnd, ResponsesAreMatchedAcrossProcesses) {
    Child child([](int, int out) {
        Echo echo;
        OV_STATUSCODE status = OV_E_FAIL;
        auto* server = new CIPCServer(kService, &echo, status, 0);
        echo.server = server;
        server->Start({{kUser, true}}, 0);
        WriteLine(out, std::to_string(server->BoundPort()));
        for (;;) ::pause();
    });
    const int port = std::atoi(child.ReadLine().c_str());
    ASSERT_GT(port, 0);
    Recorder events;
    OV_STATUSCODE status = OV_E_FAIL;
    CIPCClient client(kUser, &events, status, 65535);
    ASSERT_EQ(client.ConnectAsync(kService, -1, 0, static_cast<unsigned short>(port)), OV_S_OK);
    ASSERT_TRUE(events.Next(Event::State));
    for (unsigned int id = 100; id < 120; ++id) {
        IPC_MESSAGE rsp;
        ASSERT_EQ(client.SendRequestAndWait(
                      MakeMessage(IPC_MSG_REQUEST, id, {static_cast<std::uint8_t>(id)}), rsp, 3),
                  OV_S_OK);
        EXPECT_EQ(rsp.messageId, id);
        EXPECT_EQ(rsp.payload[0], static_cast<std::uint8_t>(id));
    }
}

TEST(IpcEndToEnd, ClientHeartbeatDetectsAServerThatFallsSilent) {
    Child child([](int, int out) {
        Echo echo;
        OV_STATUSCODE status = OV_E_FAIL;
        auto* server = new CIPCServer(kService, &echo, status, 0);
        server->Start({{kUser, true}}, 0);
        WriteLine(out, std::to_string(server->BoundPort()));
        for (;;) ::pause();
    });
    const int port = std::atoi(child.ReadLine().c_str());
    ASSERT_GT(port, 0);
    Recorder events;
    OV_STATUSCODE status = OV_E_FAIL;
    CIPCClient client(kUser, &events, status, 65535);
    ASSERT_EQ(client.ConnectAsync(kService, -1, 1, static_cast<unsigned short>(port)), OV_S_OK);
    ASSERT_TRUE(events.Next(Event::State));
    // Alive: a probe is answered and the link holds past a few periods.
    EXPECT_FALSE(events.Next(Event::State, 2500ms));
    ::kill(child.pid(), SIGSTOP);
    auto e = events.Next(Event::State, 4000ms);
    ::kill(child.pid(), SIGCONT);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state, IPC_DISCONNECTED);
    bool connected = true;
    client.IsConnected(connected);
    EXPECT_FALSE(connected);
}

TEST(IpcEndToEnd, ServerKeepaliveRemovesAClientThatFallsSilent) {
    Child child([](int in, int out) {
        const auto port = static_cast<unsigned short>(std::atoi(Child::ReadLineFrom(in).c_str()));
        Recorder childEvents;
        OV_STATUSCODE s = OV_E_FAIL;
        auto* client = new CIPCClient(kUser, &childEvents, s, 65535);
        client->ConnectAsync(kService, -1, 0, port);
        auto e = childEvents.Next(Event::State);
        WriteLine(out, e && e->state == IPC_CONNECTED ? "connected" : "failed");
        for (;;) ::pause();
    });
    Recorder events;
    OV_STATUSCODE status = OV_E_FAIL;
    CIPCServer server(kService, &events, status, 0);
    ASSERT_EQ(status, OV_S_OK);
    ASSERT_EQ(server.Start({{kUser, true}}, 1), OV_S_OK);
    child.Send(std::to_string(server.BoundPort()));
    ASSERT_EQ(child.ReadLine(), "connected");
    auto e = events.Next(Event::State);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->state, IPC_CONNECTED);
    // The client answers the probes while it runs.
    EXPECT_FALSE(events.Next(Event::State, 2500ms));
    ::kill(child.pid(), SIGSTOP);
    e = events.Next(Event::State, 5000ms);
    ::kill(child.pid(), SIGCONT);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state, IPC_DISCONNECTED);
}

TEST(IpcPortsFixedPort, ServerOfIdentityTwoBindsItsWellKnownPort) {
    Recorder events;
    OV_STATUSCODE status = OV_E_FAIL;
    CIPCServer server(IPC_IDENTITY_RUNTIME_SERVICE, &events, status, 65535);
    ASSERT_EQ(status, OV_S_OK);
    EXPECT_EQ(server.BoundPort(), 30501);
    // A client connecting with server port 0 finds it through the table.
    ASSERT_EQ(server.Start(std::list<IPC_IDENTITY>{kUser}, 0), OV_S_OK);
    CIPCClient client(kUser, &events, status, 65535);
    ASSERT_EQ(client.ConnectAsync(IPC_IDENTITY_RUNTIME_SERVICE, -1, 0, 0), OV_S_OK);
    auto e = events.Next(Event::State);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state, IPC_CONNECTED);
}

TEST(IpcPorts, IdentityWithoutEntryGetsASystemPort) {
    Recorder events;
    OV_STATUSCODE status = OV_E_FAIL;
    CIPCServer server(kUser, &events, status, 65535);
    ASSERT_EQ(status, OV_S_OK);
    EXPECT_NE(server.BoundPort(), 0);
}

TEST(IpcPorts, GivenPortIsRecordedForTheIdentity) {
    unsigned short free = 0;
    {
        RawPeer probe;  // a port that is free right now
        free = probe.port();
    }
    Echo echo;
    Recorder events;
    OV_STATUSCODE status = OV_E_FAIL;
    CIPCServer server(static_cast<IPC_IDENTITY>(6), &echo, status, free);
    ASSERT_EQ(status, OV_S_OK);
    EXPECT_EQ(server.BoundPort(), free);
    ASSERT_EQ(server.Start(std::list<IPC_IDENTITY>{kUser}, 0), OV_S_OK);
    CIPCClient client(kUser, &events, status, 65535);
    ASSERT_EQ(client.ConnectAsync(static_cast<IPC_IDENTITY>(6), -1, 0, 0), OV_S_OK);
    auto e = events.Next(Event::State);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state, IPC_CONNECTED);
}

TEST(IpcPorts, ClientWithDefaultPortClearsItsIdentitysEntry) {
    Recorder events;
    OV_STATUSCODE status = OV_E_FAIL;
    CIPCClient client(static_cast<IPC_IDENTITY>(1), &events, status, 65535);
    ASSERT_EQ(status, OV_S_OK);
    CIPCServer server(static_cast<IPC_IDENTITY>(1), &events, status, 65535);
    ASSERT_EQ(status, OV_S_OK);
    EXPECT_NE(server.BoundPort(), 30500);
    EXPECT_NE(server.BoundPort(), 0);
    // ConnectAsync to identity 1 now targets port 0: queued, and nothing answers.
    CIPCClient other(kUser, &events, status, 65535);
    EXPECT_EQ(other.ConnectAsync(static_cast<IPC_IDENTITY>(1), -1, 0, 0), OV_S_OK);
    EXPECT_FALSE(events.Next(Event::State, 300ms));
}

TEST(IpcPorts, SecondEngineOnTheSamePortFails) {
    Recorder events;
    OV_STATUSCODE status = OV_E_FAIL;
    CIPCServer server(kService, &events, status, 0);
    ASSERT_EQ(status, OV_S_OK);
    CIPCClient client(kUser, &events, status, server.BoundPort());
    EXPECT_EQ(status, OV_E_PORT_IN_USE);
    EXPECT_EQ(client.BoundPort(), 0);
}
