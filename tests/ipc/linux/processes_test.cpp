// Server and client in separate processes: the test program started again as either, stopped
// and resumed where it is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ipc/ipc_test_util.h"
#include "support/child_process.h"

using namespace ipctest;

namespace {

constexpr auto kService = static_cast<IPC_IDENTITY>(60);

// An echoing server: says its port on its standard output, then serves until killed.
OVTEST_CHILD_ROLE(echo_server) {
    Echo echo;
    OV_STATUSCODE status = OV_E_FAIL;
    auto* server = new CIPCServer(kService, &echo, status, 0);
    echo.server = server;
    server->Start({{kUser, true}}, 0);
    ovtest::TellParent(std::to_string(server->BoundPort()));
    for (;;) ::pause();
}

// A client: connects to the port its first input line names, says "connected" (or "failed"),
// then answers the server's probes until stopped or killed.
OVTEST_CHILD_ROLE(client) {
    const auto line = ovtest::ReadParentLine();
    const auto port = static_cast<unsigned short>(std::atoi(line.value_or("0").c_str()));
    Recorder childEvents;
    OV_STATUSCODE s = OV_E_FAIL;
    auto* client = new CIPCClient(kUser, &childEvents, s, 65535);
    client->ConnectAsync(kService, -1, 0, port);
    auto e = childEvents.Next(Event::State);
    ovtest::TellParent(e && e->state == IPC_CONNECTED ? "connected" : "failed");
    for (;;) ::pause();
}

// An echoing server in a process of its own and a client here connected to it, sending
// heartbeats every `heartbeat` seconds (0: none). `connected` says whether it got that far.
struct ClientOfAnotherProcess {
    explicit ClientOfAnotherProcess(int heartbeat) {
        const int port = std::atoi(server.Line().value_or("0").c_str());
        connected = port > 0 &&
                    client.ConnectAsync(kService, -1, heartbeat,
                                        static_cast<unsigned short>(port)) == OV_S_OK &&
                    events.Next(Event::State).has_value();
    }
    ovtest::ChildProcess server{"echo_server"};
    Recorder events;
    OV_STATUSCODE status = OV_E_FAIL;
    CIPCClient client{kUser, &events, status, 65535};
    bool connected = false;
};

}  // namespace

TEST(IpcEndToEnd, ResponsesAreMatchedAcrossProcesses) {
    ClientOfAnotherProcess peer(0);
    ASSERT_TRUE(peer.connected);
    CIPCClient& client = peer.client;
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
    ClientOfAnotherProcess peer(1);
    ASSERT_TRUE(peer.connected);
    CIPCClient& client = peer.client;
    Recorder& events = peer.events;
    ovtest::ChildProcess& child = peer.server;
    // Alive: a probe is answered and the link holds past a few periods.
    EXPECT_FALSE(events.Next(Event::State, 2500ms));
    child.Suspend();
    auto e = events.Next(Event::State, 4000ms);
    child.Resume();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state, IPC_DISCONNECTED);
    bool connected = true;
    client.IsConnected(connected);
    EXPECT_FALSE(connected);
}

TEST(IpcEndToEnd, ServerKeepaliveRemovesAClientThatFallsSilent) {
    ovtest::ChildProcess child("client");
    Recorder events;
    OV_STATUSCODE status = OV_E_FAIL;
    CIPCServer server(kService, &events, status, 0);
    ASSERT_EQ(status, OV_S_OK);
    ASSERT_EQ(server.Start({{kUser, true}}, 1), OV_S_OK);
    child.WriteLine(std::to_string(server.BoundPort()));
    ASSERT_EQ(child.Line(), "connected");
    auto e = events.Next(Event::State);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->state, IPC_CONNECTED);
    // The client answers the probes while it runs.
    EXPECT_FALSE(events.Next(Event::State, 2500ms));
    child.Suspend();
    e = events.Next(Event::State, 5000ms);
    child.Resume();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state, IPC_DISCONNECTED);
}
