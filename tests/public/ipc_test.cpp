// A server and a client of the public header in one process, on loopback: every operation of
// both, their callbacks, and the errors of construction.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "ovruntime/ipc.h"
#include "support/ipc_recorder.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kService = static_cast<IPC_IDENTITY>(61);
constexpr auto kUser = static_cast<IPC_IDENTITY>(3);

using Event = ovtest::IpcEvent;

// Records every callback; a server's recorder answers each request from inside OnMsgRecv.
class Recorder : public ovtest::IpcRecorder {
public:
    IIPCServer* answerFrom = nullptr;

    void OnMsgRecv(const IPC_MESSAGE& m, IPC_IDENTITY peer, unsigned short peerId) override {
        if (answerFrom != nullptr && m.type == IPC_MSG_REQUEST) {
            IPC_MESSAGE r;
            r.type = IPC_MSG_RESPONSE;
            r.messageId = m.messageId;
            r.notifyMask = 0x40;
            if (m.payloadLen != 0) {
                r.payload = new unsigned char[m.payloadLen];
                std::copy(m.payload, m.payload + m.payloadLen, r.payload);
                r.payloadLen = m.payloadLen;
            }
            answerFrom->SendResponse(r, peerId);
        }
        RecordMessage(m, peer, peerId);
    }
};

IPC_MESSAGE Message(IPC_MESSAGE_TYPE type, unsigned int id, std::vector<unsigned char> payload,
                    unsigned int mask = 0) {
    IPC_MESSAGE m;
    m.type = type;
    m.messageId = id;
    m.notifyMask = mask;
    if (!payload.empty()) {
        m.payload = new unsigned char[payload.size()];
        std::copy(payload.begin(), payload.end(), m.payload);
        m.payloadLen = static_cast<unsigned int>(payload.size());
    }
    return m;
}

// A connected client of its own; the state event it got is consumed.
std::unique_ptr<CIPCClient> Connect(Recorder& events, unsigned short serverPort,
                                    IPC_CONN_STATE expected = IPC_CONNECTED) {
    OV_STATUSCODE status = OV_E_FAIL;
    auto client = std::make_unique<CIPCClient>(kUser, &events, status, 65535);
    EXPECT_EQ(status, OV_S_OK);
    EXPECT_NE(client->BoundPort(), 0);
    EXPECT_EQ(client->ConnectAsync(kService, 0x3, 0, serverPort), OV_S_OK);
    const auto e = events.Next(Event::State);
    EXPECT_TRUE(e && e->state == expected);
    return client;
}

TEST(PublicIpc, EveryOperationOfAConnectedPair) {
    Recorder serverEvents, clientEvents;
    OV_STATUSCODE status = OV_E_FAIL;
    CIPCServer server(kService, &serverEvents, status, 0);
    ASSERT_EQ(status, OV_S_OK);
    serverEvents.answerFrom = &server;
    ASSERT_NE(server.BoundPort(), 0);
    EXPECT_EQ(IpcIdentityPort(IPC_IDENTITY_RUNTIME_SERVICE), 30501);
    ASSERT_EQ(server.Start(std::list<std::pair<IPC_IDENTITY, bool>>{{kUser, true}}, 0), OV_S_OK);
    auto client = Connect(clientEvents, server.BoundPort());
    const auto joined = serverEvents.Next(Event::State);
    ASSERT_TRUE(joined && joined->state == IPC_CONNECTED && joined->peer == kUser);
    bool up = false;
    EXPECT_EQ(client->IsConnected(up), OV_S_OK);
    EXPECT_TRUE(up);
    std::list<std::pair<IPC_IDENTITY, unsigned short>> peers;
    ASSERT_EQ(server.GetConnectedPeers(peers), OV_S_OK);
    ASSERT_EQ(peers.size(), 1U);
    EXPECT_EQ(peers.front(), std::make_pair(kUser, joined->peerId));

    // A request answered from the server's callback, with the largest payload a datagram takes.
    std::vector<unsigned char> big(65483);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 7);
    IPC_MESSAGE rsp;
    ASSERT_EQ(client->SendRequestAndWait(Message(IPC_MSG_REQUEST, 17, big), rsp, 3), OV_S_OK);
    EXPECT_EQ(rsp.type, IPC_MSG_RESPONSE);
    EXPECT_EQ(rsp.messageId, 17U);
    EXPECT_EQ(rsp.notifyMask, 0x40U);
    ASSERT_EQ(rsp.payloadLen, big.size());
    EXPECT_TRUE(std::equal(big.begin(), big.end(), rsp.payload));
    const auto req = serverEvents.Next(Event::Msg);
    ASSERT_TRUE(req);
    EXPECT_EQ(req->payload, big);

    // A notification of a subscribed category, and one of another.
    unsigned char sent = 0;
    ASSERT_EQ(server.SendNotification(Message(IPC_MSG_NOTIFICATION, 5, {9}, 0x4), sent), OV_S_OK);
    EXPECT_EQ(sent, 0);
    ASSERT_EQ(server.SendNotification(Message(IPC_MSG_NOTIFICATION, 6, {8}, 0x2), sent), OV_S_OK);
    EXPECT_EQ(sent, 1);
    auto note = clientEvents.Next(Event::Msg);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->messageId, 6U);
    EXPECT_EQ(note->notifyMask, 0x2U);
    EXPECT_EQ(note->payload, std::vector<unsigned char>{8});

    // The server asks, the client answers; each side sees the other's acknowledgement.
    ASSERT_EQ(server.SendRequest(Message(IPC_MSG_REQUEST, 30, {1, 2}), joined->peerId), OV_S_OK);
    const auto asked = clientEvents.Next(Event::Msg);
    ASSERT_TRUE(asked && asked->type == IPC_MSG_REQUEST && asked->messageId == 30);
    ASSERT_EQ(client->SendResponse(Message(IPC_MSG_RESPONSE, 30, {3})), OV_S_OK);
    const auto answered = serverEvents.Next(Event::Msg);
    ASSERT_TRUE(answered && answered->type == IPC_MSG_RESPONSE &&
                answered->peerId == joined->peerId);
    EXPECT_TRUE(clientEvents.Next(Event::Ack));
    EXPECT_TRUE(serverEvents.Next(Event::Ack));

    // Disconnecting the peer tells the client.
    ASSERT_EQ(server.DisconnectPeer(joined->peerId), OV_S_OK);
    const auto gone = clientEvents.Next(Event::State);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->state, IPC_DISCONNECTED);
    EXPECT_EQ(server.GetConnectedPeers(peers), OV_S_OK);
    EXPECT_TRUE(peers.empty());
    EXPECT_EQ(client->Stop(), OV_E_INVALID_STATE) << "the link is gone already";
    EXPECT_EQ(server.Stop(), OV_S_OK);
}

TEST(PublicIpc, StartWithoutFlagsAdmitsOneClientOfAnIdentity) {
    Recorder serverEvents, first, second;
    OV_STATUSCODE status = OV_E_FAIL;
    std::unique_ptr<IIPCServer> server(
        CIPCFactory::CreateIPCServer(kService, &serverEvents, status, 0));
    ASSERT_TRUE(server);
    ASSERT_EQ(status, OV_S_OK);
    const unsigned short port = static_cast<CIPCServer&>(*server).BoundPort();
    ASSERT_EQ(server->Start(std::list<IPC_IDENTITY>{kUser}, 0), OV_S_OK);
    auto one = Connect(first, port);
    auto two = Connect(second, port, IPC_DISCONNECTED);
    bool up = true;
    EXPECT_EQ(two->IsConnected(up), OV_S_OK);
    EXPECT_FALSE(up);
}

TEST(PublicIpc, ConstructionErrors) {
    Recorder events;
    OV_STATUSCODE status = OV_S_OK;
    CIPCServer noCallback(kService, nullptr, status, 0);
    EXPECT_EQ(status, OV_E_FAIL);

    CIPCServer first(kService, &events, status, 0);
    ASSERT_EQ(status, OV_S_OK);
    status = OV_S_OK;
    CIPCServer taken(kService, &events, status, first.BoundPort());
    EXPECT_EQ(status, OV_E_PORT_IN_USE);

    status = OV_S_OK;
    EXPECT_EQ(CIPCFactory::CreateIPCClient(kUser, nullptr, status, 65535), nullptr);
    EXPECT_EQ(status, OV_E_FAIL);
    status = OV_S_OK;
    EXPECT_EQ(CIPCFactory::CreateIPCServer(kService, &events, status, first.BoundPort()), nullptr);
    EXPECT_EQ(status, OV_E_PORT_IN_USE);
}

#if OVRT_OVER_C
// Over C the program's callback runs on the library's receiver thread behind a C function
// pointer: whatever it throws must end on the program's side, and the thread go on.
TEST(PublicIpc, AnExceptionFromACallbackStaysOnTheProgramsSide) {
    class Thrower final : public Recorder {
    public:
        void OnMsgRecv(const IPC_MESSAGE& m, IPC_IDENTITY peer, unsigned short peerId) override {
            Recorder::OnMsgRecv(m, peer, peerId);
            throw std::runtime_error("from the program's callback");
        }
    };
    Thrower serverEvents;
    Recorder clientEvents;
    OV_STATUSCODE status = OV_E_FAIL;
    CIPCServer server(kService, &serverEvents, status, 0);
    ASSERT_EQ(status, OV_S_OK);
    ASSERT_EQ(server.Start(std::list<IPC_IDENTITY>{kUser}, 0), OV_S_OK);
    auto client = Connect(clientEvents, server.BoundPort());
    for (unsigned int id = 1; id <= 2; ++id) {
        ASSERT_EQ(client->SendRequest(Message(IPC_MSG_REQUEST, id, {})), OV_S_OK);
        const auto got = serverEvents.Next(Event::Msg);
        ASSERT_TRUE(got) << "request " << id;
        EXPECT_EQ(got->messageId, id);
    }
}
#endif

}  // namespace
