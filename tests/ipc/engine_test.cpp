// The transport engine's own behaviour: thread start and end, empty datagrams, what is sent on
// the way out, and exceptions out of a callback.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "ipc_test_util.h"
#include "support/log_capture.h"

using namespace ipctest;

namespace {

// Exercises the receiver loop that servers and clients share, by watching its log lines and what
// raw sockets get back. Each test provokes one event, such as an empty datagram or a throwing
// callback, and then sends ordinary traffic or reads the log to show how the loop dealt with it.
constexpr auto kService = static_cast<IPC_IDENTITY>(63);

// Throws from OnMsgRecv for the first request, answers the later ones.
class Throwing : public IIPCCallback {
public:
    ~Throwing() override = default;
    // Filled in by Link once the server exists; atomic because the receiver thread reads it.
    std::atomic<IIPCServer*> server{nullptr};
    std::atomic<int> seen{0};
    void OnPeerStateChanged(IPC_IDENTITY, unsigned short, IPC_CONN_STATE) override {}
    void OnMsgRecv(const IPC_MESSAGE& m, IPC_IDENTITY, unsigned short peerId) override {
        // The post-increment yields 0 for the first request, which throws before a response is
        // sent, and 1 for the second, which goes on to be answered.
        if (seen++ == 0) throw std::runtime_error("callback gave up");
        IPC_MESSAGE r;
        r.type = IPC_MSG_RESPONSE;
        r.messageId = m.messageId;
        server.load()->SendResponse(r, peerId);
    }
    void OnAckMsgRecv(unsigned int) override {}
};

}  // namespace

TEST(IpcEngine, ReceiverThreadStartAndEndAreLogged) {
    // Capture starts before the client is built, since the constructor starts the thread that
    // logs.
    ovtest::LogCapture log;
    {
        Recorder events;
        OV_STATUSCODE status = OV_E_FAIL;
        CIPCClient client(kUser, &events, status, 65535);
        ASSERT_EQ(status, OV_S_OK);
        auto r = log.WaitFor("Receiver Thread started");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->function(), "CIPCCommonImpl::RecvThreadProc");
        EXPECT_EQ(r->priority(), 6);  // informational
    }
    auto r = log.WaitFor("Receiver Thread exitting");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "CIPCCommonImpl::RecvThreadProc");
}

TEST(IpcEngine, EmptyDatagramIsSkippedAndReceptionGoesOn) {
    Recorder events;
    OV_STATUSCODE status = OV_E_FAIL;
    CIPCServer server(kService, &events, status, 0);
    ASSERT_EQ(status, OV_S_OK);
    RawPeer raw;
    raw.SendTo(server.BoundPort(), Bytes{});
    // Silence alone would also fit a dead receiver thread, so the heartbeat that follows has to
    // draw an answer.
    EXPECT_FALSE(raw.Recv(150ms));
    raw.SendTo(server.BoundPort(), Datagram(1, 0x4444, ov::ipc::eHEARTBEAT_MSG, 0, 0));
    // Not started: everything but identification is reset.
    EXPECT_TRUE(NextIsOfType(raw, ov::ipc::eRST_MSG));
}

TEST(IpcEngine, DestroyingAServerStillSendsItsResets) {
    Recorder events;
    // Declared outside the block so that both sockets are still open when the resets arrive.
    RawPeer a, b;
    {
        OV_STATUSCODE status = OV_E_FAIL;
        CIPCServer server(kService, &events, status, 0);
        ASSERT_EQ(status, OV_S_OK);
        ASSERT_EQ(server.Start({{kUser, true}}, 0), OV_S_OK);
        ASSERT_NE(IdentifyRaw(a, server.BoundPort(), kUser), 0);
        ASSERT_NE(IdentifyRaw(b, server.BoundPort(), kUser), 0);
    }  // Stop's resets are queued, then the engine is cleaned up
    // IdentifyRaw has already read the acknowledgement and the answer, so the next datagram on
    // each socket is the reset.
    for (const RawPeer* p : {&a, &b}) {
        EXPECT_TRUE(NextIsOfType(*p, ov::ipc::eRST_MSG));
    }
}

TEST(IpcEngine, ExceptionFromACallbackIsLoggedAndTheLoopGoesOn) {
    ovtest::LogCapture log;
    Link<Throwing> link(kService);
    IPC_MESSAGE rsp;
    // The callback throws before answering, so the caller learns of it only by running out its
    // wait.
    EXPECT_EQ(link.client->SendRequestAndWait(MakeMessage(IPC_MSG_REQUEST, 1, {}), rsp, 1),
              OV_E_TIMEOUT);
    auto r = log.WaitFor("callback gave up");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "CIPCCommonImpl::RecvThreadProc");
    // The same link serves again without reconnecting, so the exception cost one answer and not
    // the connection.
    EXPECT_EQ(link.client->SendRequestAndWait(MakeMessage(IPC_MSG_REQUEST, 2, {}), rsp, 3),
              OV_S_OK);
    EXPECT_EQ(rsp.messageId, 2U);
}
