// Server and client together in one process, and the identity ports.
#include <gtest/gtest.h>

#include <memory>

#include "ipc_test_util.h"

using namespace ipctest;

namespace {

// Runs library servers and clients against each other over real sockets. Most tests take a Link,
// whose constructor starts the server, connects the client and consumes the client's connected
// event, so later state events belong to the test. Callbacks arrive on receiver threads, so
// results are awaited through recorded events or polled counters. The port tests turn on a
// process-wide table from identity to port: constructing an engine may read or change an entry,
// and ConnectAsync with server port 0 looks the entry up.
constexpr auto kService = static_cast<IPC_IDENTITY>(60);

}  // namespace

TEST(IpcEndToEnd, RequestAndWaitAgainstAServerAnsweringFromItsCallback) {
    Link<> link(kService);
    // Identifiers stop at 50, so each fits the single payload byte that Echo sends back and the
    // check below compares.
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

// The answer would come through the receiver thread the wait blocks: refused at once.
TEST(IpcEndToEnd, SendRequestAndWaitFromACallbackIsRefusedAtOnce) {
    Link<> link(kService);
    // Zero means that the hook has not run yet; the wait below polls for the change.
    std::atomic<int> result{0};
    // The hook runs on the client's receiver thread in place of recording, and has to be installed
    // before the server sends the notification that triggers it.
    link.clientEvents.SetHook([&](const IPC_MESSAGE&, IPC_IDENTITY, unsigned short) {
        const IPC_MESSAGE req = MakeMessage(IPC_MSG_REQUEST, 5, {});
        IPC_MESSAGE rsp;
        // Made, a wait this long would outlast the wait for its result below.
        result = link.client->SendRequestAndWait(req, rsp, 30);
    });
    unsigned char sent = 0;
    // Mask 1 reaches this client because Link subscribes with -1, which has every bit set.
    const IPC_MESSAGE note = MakeMessage(IPC_MSG_NOTIFICATION, 9, {}, 1);
    ASSERT_EQ(link.server->SendNotification(note, sent), OV_S_OK);
    EXPECT_TRUE(WaitUntil([&] { return result != 0; }, 4000ms));
    EXPECT_EQ(result, OV_E_INVALID_STATE);
}

TEST(IpcEndToEnd, NotificationsReachOnlyMatchingSubscribers) {
    Echo echo;
    OV_STATUSCODE status = OV_E_FAIL;
    CIPCServer server(kService, &echo, status, 0);
    ASSERT_EQ(status, OV_S_OK);
    ASSERT_EQ(server.Start({{kUser, true}}, 0), OV_S_OK);
    const int masks[] = {0x1, 0x2, -1};
    // Declared before the clients, so that the recorders are destroyed after the clients that
    // report to them.
    Recorder events[3];
    std::unique_ptr<CIPCClient> clients[3];
    for (int i = 0; i < 3; ++i) {
        clients[i] = std::make_unique<CIPCClient>(kUser, &events[i], status, 65535);
        ASSERT_EQ(clients[i]->ConnectAsync(kService, masks[i], 0, server.BoundPort()), OV_S_OK);
        // Each client must be connected before the notification goes out, or the server could not
        // count it as a recipient.
        ASSERT_TRUE(events[i].Next(Event::State));
    }
    unsigned char sent = 0;
    ASSERT_EQ(server.SendNotification(MakeMessage(IPC_MSG_NOTIFICATION, 1, {7}, 0x2), sent),
              OV_S_OK);
    // The notification's mask 0x2 shares no bit with 0x1 but does with 0x2 and -1, which makes two
    // recipients.
    EXPECT_EQ(sent, 2);
    auto n = events[1].Next(Event::Msg);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->type, IPC_MSG_NOTIFICATION);
    EXPECT_EQ(n->payload, Bytes{7});
    EXPECT_TRUE(events[2].Next(Event::Msg));
    // Checked last: the two matching clients already have their copies, so a short wait is enough
    // to show that nothing came here.
    EXPECT_FALSE(events[0].Next(Event::Msg, 200ms));
}

TEST(IpcEndToEnd, ClientStopIsReportedByTheServer) {
    Link<> link(kService);
    ASSERT_EQ(link.client->Stop(), OV_S_OK);
    EXPECT_TRUE(WaitUntil([&] { return link.serverSide.disconnected == 1; }));
    std::list<std::pair<IPC_IDENTITY, unsigned short>> peers;
    // Read as soon as the callback has been counted, so the server has to drop the peer from its
    // list before it reports the disconnection.
    link.server->GetConnectedPeers(peers);
    EXPECT_TRUE(peers.empty());
    EXPECT_FALSE(link.clientEvents.Next(Event::State, 100ms));  // Stop makes no callback
}

TEST(IpcEndToEnd, ServerStopDisconnectsTheClient) {
    Link<> link(kService);
    ASSERT_EQ(link.server->Stop(), OV_S_OK);
    auto e = link.clientEvents.Next(Event::State);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state, IPC_DISCONNECTED);
    EXPECT_EQ(e->peer, kService);
    // The client's answering reset is reset by the server in turn: reported once more.
    e = link.clientEvents.Next(Event::State);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state, IPC_DISCONNECTED);
    EXPECT_EQ(link.serverSide.disconnected, 0);  // Stop reports nothing to the server's owner
}

TEST(IpcEndToEnd, DestroyingAConnectedClientResetsIt) {
    Link<> link(kService);
    // No Stop is called first: the destructor itself has to tell the server.
    link.client.reset();
    EXPECT_TRUE(WaitUntil([&] { return link.serverSide.disconnected == 1; }));
}

TEST(IpcPortsFixedPort, ServerOfIdentityTwoBindsItsWellKnownPort) {
    Recorder events;
    OV_STATUSCODE status = OV_E_FAIL;
    // Port 65535 asks for the port in the identity's entry. The constructor binds exactly that
    // one, so 30501 must be free on the machine.
    CIPCServer server(IPC_IDENTITY_RUNTIME_SERVICE, &events, status, 65535);
    ASSERT_EQ(status, OV_S_OK);
    EXPECT_EQ(server.BoundPort(), 30501);
    // A client connecting with server port 0 finds it through the table.
    ASSERT_EQ(server.Start(std::list<IPC_IDENTITY>{kUser}, 0), OV_S_OK);
    CIPCClient client(kUser, &events, status, 65535);
    ASSERT_EQ(client.ConnectAsync(IPC_IDENTITY_RUNTIME_SERVICE, -1, 0, 0), OV_S_OK);
    // Both ends report to this recorder, so the event may come from either; each depends on the
    // request having reached the server's port.
    EXPECT_TRUE(NextIsConnected(events));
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
        // The inner block closes the probe's socket before the server binds the same number.
        RawPeer probe;  // a port that is free right now
        free = probe.port();
    }
    Echo echo;
    Recorder events;
    OV_STATUSCODE status = OV_E_FAIL;
    // An explicit port is both bound and written to the table, which is how the client below finds
    // it while passing server port 0.
    CIPCServer server(static_cast<IPC_IDENTITY>(6), &echo, status, free);
    ASSERT_EQ(status, OV_S_OK);
    EXPECT_EQ(server.BoundPort(), free);
    ASSERT_EQ(server.Start(std::list<IPC_IDENTITY>{kUser}, 0), OV_S_OK);
    CIPCClient client(kUser, &events, status, 65535);
    ASSERT_EQ(client.ConnectAsync(static_cast<IPC_IDENTITY>(6), -1, 0, 0), OV_S_OK);
    EXPECT_TRUE(NextIsConnected(events));
}

TEST(IpcPorts, ClientWithDefaultPortClearsItsIdentitysEntry) {
    Recorder events;
    OV_STATUSCODE status = OV_E_FAIL;
    // The order matters: this constructor clears the entry of identity 1, so the server built next
    // with 65535 gets a system port instead of 30500.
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
    // The constructor reports failure through status, which still holds the server's success until
    // this call; the object exists all the same, with BoundPort at 0.
    CIPCClient client(kUser, &events, status, server.BoundPort());
    EXPECT_EQ(status, OV_E_PORT_IN_USE);
    EXPECT_EQ(client.BoundPort(), 0);
}
