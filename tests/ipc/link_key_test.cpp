// The keys two peers of this library agree on at identification, against a raw socket playing the
// other side: the client offers one in the record's reserved field, the server answers with its
// own, and from then on each side's datagrams carry its key in the header's reserved field. A
// datagram on the link without the right key comes from another socket on the peer's address:
// it ends the link on either side and is never taken as the peer's. A peer that offers no key (or
// a server that repeats the client's) keeps the wire as it is, zeros included.
#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "ipc_test_util.h"

using namespace ipctest;

namespace {

constexpr IPC_IDENTITY kClientIdentity = kUser;
constexpr auto kServerIdentity = static_cast<IPC_IDENTITY>(41);
constexpr std::uint16_t kAssigned = 0x2345;
constexpr std::uint16_t kClientKey = 0x1357;
constexpr std::uint16_t kServerKey = 0x4321;

// A datagram with its header's reserved field set.
Bytes Keyed(std::uint16_t seq, std::uint16_t peerId, std::uint32_t type, std::uint32_t msgId,
            std::uint16_t key, const Bytes& payload = {}) {
    ovtest::WireDatagram d;
    d.seqNum = seq;
    d.peerId = peerId;
    d.reserved = key;
    d.msgType = type;
    d.msgId = msgId;
    d.payload = payload;
    return d.Encode();
}

// The server and a raw client identified to it with kClientKey; `serverKey` is the key it got.
class KeyedServer : public ServerFixture {
protected:
    KeyedServer() : ServerFixture(kServerIdentity) {}
    void SetUp() override {
        ServerFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(server->Start({{kClientIdentity, true}}, 0), OV_S_OK);
    }
    // Identifies `raw` offering `key`; returns the answer's record.
    ov::ipc::IPC_IDENTIFICATION_INFO Identify(const RawPeer& raw, std::uint16_t key) {
        raw.SendTo(port, Datagram(7, 0, ov::ipc::eIDENTIFICATION_REQ, 0, 0,
                                  IdentRecord(0, kClientIdentity, 0xFFFFFFFF, key)));
        EXPECT_TRUE(raw.Recv());  // its acknowledgement
        const auto rsp = raw.Recv();
        EXPECT_TRUE(rsp);
        if (!rsp) return {};
        const ov::ipc::IPC_IDENTIFICATION_INFO record = Record(*rsp);
        EXPECT_EQ(Header(*rsp).reserved, 0);
        raw.SendTo(port, Keyed(Header(*rsp).seqNum, record.peerId, ov::ipc::eACK_MSG, 0, key));
        EXPECT_TRUE(events.Next(Event::State));
        return record;
    }
};

}  // namespace

TEST_F(KeyedServer, AnOfferedKeyIsAnsweredWithTheServersOwnAndBothTravelInEveryHeader) {
    RawPeer raw;
    const auto record = Identify(raw, kClientKey);
    ASSERT_NE(record.identity, static_cast<std::uint32_t>(IPC_IDENTITY_NONE));
    const std::uint16_t serverKey = record.reserved;
    EXPECT_NE(serverKey, 0);
    EXPECT_NE(serverKey, kClientKey);
    // The acknowledgement of the answer, keyed, counts as the client's.
    ASSERT_TRUE(events.Next(Event::Ack));

    // A request with the client's key: acknowledged and delivered, the answer keyed by the server.
    raw.SendTo(port, Keyed(20, record.peerId, ov::ipc::eREQ_MSG, 1000, kClientKey, {1, 2}));
    EXPECT_TRUE(NextIs(raw, Keyed(20, record.peerId, ov::ipc::eACK_MSG, 1000, serverKey)));
    ASSERT_TRUE(events.Next(Event::Msg));
    const IPC_MESSAGE response = MakeMessage(IPC_MSG_RESPONSE, 1000, {9});
    ASSERT_EQ(server->SendResponse(response, record.peerId), OV_S_OK);
    const auto rsp = raw.Recv();
    ASSERT_TRUE(rsp);
    EXPECT_EQ(Header(*rsp).reserved, serverKey);
    EXPECT_EQ(Header(*rsp).msgType, static_cast<std::uint32_t>(ov::ipc::eRSP_MSG));

    // A heartbeat is sent back with the server's key in place of the client's.
    raw.SendTo(port, Keyed(21, record.peerId, ov::ipc::eHEARTBEAT_MSG, 0, kClientKey));
    EXPECT_TRUE(NextIs(raw, Keyed(21, record.peerId, ov::ipc::eHEARTBEAT_ACK, 0, serverKey)));
}

// Another socket on the dead client's address, with its peer identifier: whatever it writes in
// the reserved field short of the key, it is answered as an unknown peer and the link ends.
TEST_F(KeyedServer, ADatagramWithoutTheClientsKeyEndsTheLinkAndIsNeverDelivered) {
    enum Written { kZero, kGuess, kServersKey };
    const struct {
        const char* what;
        Written written;
    } cases[] = {{"zero, as a peer that knows no key", kZero},
                 {"a guess", kGuess},
                 {"the server's key, which the dead client's address was sent", kServersKey}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint16_t peerId = 0;
        std::uint16_t clientPort = 0;
        std::uint16_t written = 0;
        {
            RawPeer dead;
            const auto record = Identify(dead, kClientKey);
            peerId = record.peerId;
            clientPort = dead.port();
            written = c.written == kZero    ? 0
                      : c.written == kGuess ? static_cast<std::uint16_t>(kClientKey + 1)
                                            : record.reserved;
            ASSERT_TRUE(events.Next(Event::Ack));
        }
        RawPeer taker(kLoopback, clientPort);
        ASSERT_TRUE(taker.ok());
        taker.SendTo(port, Keyed(30, peerId, ov::ipc::eREQ_MSG, 1000, written, {7, 7}));
        const auto answer = taker.Recv();
        ASSERT_TRUE(answer);
        EXPECT_EQ(Header(*answer).msgType, static_cast<std::uint32_t>(ov::ipc::eRST_MSG));
        EXPECT_EQ(Header(*answer).reserved, 0);
        const auto gone = events.Next(Event::State);
        ASSERT_TRUE(gone);
        EXPECT_EQ(gone->state, IPC_DISCONNECTED);
        EXPECT_EQ(gone->peerId, peerId);
        EXPECT_FALSE(events.Next(Event::Msg, 100ms));
        std::list<std::pair<IPC_IDENTITY, unsigned short>> peers;
        server->GetConnectedPeers(peers);
        EXPECT_TRUE(peers.empty());
    }
}

namespace {

// A library client and a raw socket playing a server.
class KeyedClient : public ClientFixture {
protected:
    // Connects, answering the request's record with `answerKey` in its reserved field (the
    // client's own key when `repeat`); returns the key the client offered.
    std::uint16_t Connect(std::uint16_t answerKey, bool repeat = false) {
        EXPECT_EQ(client->ConnectAsync(kServerIdentity, -1, 0, raw.port()), OV_S_OK);
        const auto req = raw.Recv();
        EXPECT_TRUE(req);
        if (!req) return 0;
        const ov::ipc::IPC_IDENTIFICATION_INFO offered = Record(*req);
        raw.SendTo(client->BoundPort(), Datagram(Header(*req).seqNum, 0, ov::ipc::eACK_MSG, 0, 0));
        raw.SendTo(client->BoundPort(),
                   Datagram(900, 0, ov::ipc::eIDENTIFICATION_RSP, 0, 0,
                            IdentRecord(kAssigned, kServerIdentity, 0xFFFFFFFF,
                                        repeat ? offered.reserved : answerKey)));
        const auto e = events.Next(Event::State);
        EXPECT_TRUE(e && e->state == IPC_CONNECTED);
        const auto ack = raw.Recv();  // its acknowledgement of the answer
        EXPECT_TRUE(ack);
        if (ack) acknowledged = Header(*ack).reserved;
        return offered.reserved;
    }
    // A request waited for on another thread; the raw server sees it first.
    std::future<OV_STATUSCODE> Ask(IPC_MESSAGE& response) {
        return std::async(std::launch::async, [this, &response] {
            const IPC_MESSAGE request = MakeMessage(IPC_MSG_REQUEST, 1002, {5, 0, 0, 0});
            return client->SendRequestAndWait(request, response, 3);
        });
    }

    std::uint16_t acknowledged = 0;  // the reserved field of the client's acknowledgement
};

}  // namespace

TEST_F(KeyedClient, TheOfferedKeyTravelsOnceAnsweredAndOnlyTheServersKeyIsBelieved) {
    const std::uint16_t offered = Connect(kServerKey);
    EXPECT_NE(offered, 0);
    EXPECT_EQ(acknowledged, offered);
    IPC_MESSAGE response;
    auto asked = Ask(response);
    const auto req = raw.Recv();
    ASSERT_TRUE(req);
    EXPECT_EQ(Header(*req).reserved, offered);
    EXPECT_EQ(Header(*req).peerId, kAssigned);
    raw.SendTo(client->BoundPort(),
               Keyed(Header(*req).seqNum, 0, ov::ipc::eACK_MSG, 1002, kServerKey));
    raw.SendTo(client->BoundPort(),
               Keyed(61, 0, ov::ipc::eRSP_MSG, 1002, kServerKey, {1, 0, 0, 0}));
    EXPECT_EQ(asked.get(), OV_S_OK);
    EXPECT_EQ(response.payloadLen, 4U);
}

// Another socket answers on the server's port, as a fake that repeats what it is sent: its
// answer never reaches the waiting caller, and the client takes the link as gone.
TEST_F(KeyedClient, AnAnswerWithoutTheServersKeyIsNeverHandedOverAndEndsTheLink) {
    for (const bool zero : {true, false}) {
        SCOPED_TRACE(zero ? "zero in the reserved field" : "the client's own key repeated");
        const std::uint16_t offered = Connect(kServerKey);
        IPC_MESSAGE response;
        auto asked = Ask(response);
        const auto req = raw.Recv();
        ASSERT_TRUE(req);
        const std::uint16_t written = zero ? 0 : offered;
        raw.SendTo(client->BoundPort(),
                   Keyed(62, 0, ov::ipc::eRSP_MSG, 1002, written, {9, 9, 9, 9}));
        EXPECT_NE(asked.get(), OV_S_OK);
        EXPECT_EQ(response.payloadLen, 0U);
        const auto e = events.Next(Event::State);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->state, IPC_DISCONNECTED);
        EXPECT_FALSE(events.Next(Event::Msg, 100ms));
        bool connected = true;
        client->IsConnected(connected);
        EXPECT_FALSE(connected);
        while (raw.Recv(100ms)) {
        }  // its reset
    }
}

// A server that knows no key repeats the offered one (or writes zero): the link goes without
// keys, and the client writes zero reserved fields as the wire has always had them.
TEST_F(KeyedClient, AServerThatRepeatsTheOfferGetsTheWireWithZeroReservedFields) {
    for (const bool repeat : {true, false}) {
        SCOPED_TRACE(repeat ? "the offer repeated" : "zero answered");
        Connect(0, repeat);
        EXPECT_EQ(acknowledged, 0);
        IPC_MESSAGE response;
        auto asked = Ask(response);
        const auto req = raw.Recv();
        ASSERT_TRUE(req);
        EXPECT_EQ(Header(*req).reserved, 0);
        raw.SendTo(client->BoundPort(), Datagram(63, 0, ov::ipc::eRSP_MSG, 0, 1002, {1, 0, 0, 0}));
        EXPECT_EQ(asked.get(), OV_S_OK);
        client->Stop();
        while (raw.Recv(100ms)) {
        }
    }
}
