// The server against a raw UDP socket playing the client: every answer checked byte by byte.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "ipc/transport_msg.h"
#include "ipc_test_util.h"
#include "support/log_capture.h"

using namespace ipctest;

namespace {

// Exercises the server end to end over loopback UDP: a raw socket sends hand-built datagrams, and
// the test compares what comes back on that socket with what the server reports to the recorder
// `events`. A test normally calls StartServer to set the allowed identities, then Connect to
// identify a socket, and uses the returned identifier in later datagrams. Connect also takes the
// events of its own handshake, so what a test finds afterwards was caused by its own steps.
// Silence is checked with short timed waits, often followed by a heartbeat that shows the server
// still answers. The last groups cover failed creation and the size limits of sending.
constexpr auto kServerIdentity = static_cast<IPC_IDENTITY>(40);
constexpr auto kSingle = static_cast<IPC_IDENTITY>(3);  // one client at a time
constexpr auto kMulti = static_cast<IPC_IDENTITY>(4);   // any number

// The flag beside each identity in the Start list says whether several clients may hold it at
// once. Keepalive is 0 unless a test asks for it, so no probe mixes with the datagrams a test
// expects.
class ServerWire : public ServerFixture {
protected:
    ServerWire() : ServerFixture(kServerIdentity) {}
    // The assertion returns from this helper only, not from the calling test, so after a failed
    // start the test runs on and fails at its next step.
    void StartServer(unsigned int keepalive = 0) {
        ASSERT_EQ(server->Start({{kSingle, false}, {kMulti, true}}, keepalive), OV_S_OK);
    }
    // Identifies `raw` and returns its peer identifier, checking the callback.
    std::uint16_t Connect(const RawPeer& raw, IPC_IDENTITY who, std::uint32_t mask = 0xFFFFFFFF) {
        const std::uint16_t id = IdentifyRaw(raw, port, who, mask);
        EXPECT_NE(id, 0);
        auto e = events.Next(Event::State);
        EXPECT_TRUE(e && e->state == IPC_CONNECTED && e->peerId == id);
        // The client's acknowledgement of the answer (message identifier 0).
        auto ack = events.Next(Event::Ack);
        EXPECT_TRUE(ack && ack->messageId == 0);
        return id;
    }
};

}  // namespace

TEST_F(ServerWire, AllowedIdentificationIsAcknowledgedThenAccepted) {
    StartServer();
    RawPeer raw;
    // Fixes the server's numbering, so that the identifier and the answer's sequence number below
    // can be computed: the next numbers drawn are 1001 and then 1002.
    SetSeqNumForTesting(1000);
    raw.SendTo(port, Datagram(0x0102, 0, ov::ipc::eIDENTIFICATION_REQ, 0xABCD, 0x99,
                              IdentRecord(0, kSingle, 0x0F, 0x0077)));
    auto ack = raw.Recv();
    ASSERT_TRUE(ack);
    // The acknowledgement repeats seqNum, peerId and msgId; everything else is fresh.
    EXPECT_EQ(*ack, Datagram(0x0102, 0, ov::ipc::eACK_MSG, 0, 0x99));

    auto state = events.Next(Event::State);
    ASSERT_TRUE(state);
    // The identifier is half the sum of the client's port and the next sequence number. With port
    // 50001 it is (50001 + 1001) / 2 = 25501. The largest port gives 33268, so the cast loses
    // nothing.
    const std::uint16_t expectedId = static_cast<std::uint16_t>((raw.port() + 1001U) / 2);
    EXPECT_EQ(state->peer, kSingle);
    EXPECT_EQ(state->peerId, expectedId);
    EXPECT_EQ(state->state, IPC_CONNECTED);

    auto rsp = raw.Recv();
    ASSERT_TRUE(rsp);
    // The request's header with the answer's type and a new sequence number; the record's
    // reserved field took the client's offer of a key, and names the server's own.
    const std::uint16_t serverKey = Record(*rsp).reserved;
    EXPECT_NE(serverKey, 0);
    EXPECT_NE(serverKey, 0x0077);
    // The number is 1002 because the identifier used up 1001, while the acknowledgement drew none
    // and repeated the client's 0x0102. The header's mask 0xABCD and the record's mask 0x0F are
    // separate fields, and each comes back unchanged.
    EXPECT_EQ(*rsp, Datagram(1002, 0, ov::ipc::eIDENTIFICATION_RSP, 0xABCD, 0x99,
                             IdentRecord(expectedId, kServerIdentity, 0x0F, serverKey)));
    std::list<std::pair<IPC_IDENTITY, unsigned short>> peers;
    EXPECT_EQ(server->GetConnectedPeers(peers), OV_S_OK);
    ASSERT_EQ(peers.size(), 1U);
    EXPECT_EQ(peers.front(), std::make_pair(kSingle, expectedId));
}

TEST_F(ServerWire, RefusalNamesIdentityNoneAndMakesNoCallback) {
    // The fixture's server already receives before Start, so this request is processed and refused
    // rather than left unanswered.
    RawPeer raw;
    // Not started yet: nothing is allowed.
    raw.SendTo(port,
               Datagram(5, 0, ov::ipc::eIDENTIFICATION_REQ, 0, 0, IdentRecord(0x55, kSingle, 1)));
    // The acknowledgement only says that the request arrived; it comes before the answer even when
    // that answer is a refusal.
    ASSERT_TRUE(raw.Recv());  // ack
    auto rsp = raw.Recv();
    ASSERT_TRUE(rsp);
    EXPECT_EQ(Header(*rsp).msgType, static_cast<std::uint32_t>(ov::ipc::eIDENTIFICATION_RSP));
    const ov::ipc::IPC_IDENTIFICATION_INFO r = Record(*rsp);
    EXPECT_EQ(r.identity, static_cast<std::uint32_t>(IPC_IDENTITY_NONE));
    // A refusal assigns no identifier, so the record's peerId and mask are those the client sent.
    // A client must therefore look at the identity, not at a nonzero peerId, to learn the outcome.
    EXPECT_EQ(r.peerId, 0x55);  // the request's own value
    EXPECT_EQ(r.notifyMask, 1U);

    StartServer();
    RawPeer other;
    EXPECT_EQ(IdentifyRaw(other, port, 77), 0);  // identity 77 is not allowed
    // Covers both refusals, the one before Start and the one for identity 77.
    EXPECT_FALSE(events.Next(Event::State, 200ms));
}

TEST_F(ServerWire, SingleIdentityRefusesASecondClientMultiAcceptsMany) {
    StartServer();
    RawPeer a, b, c, d;
    Connect(a, kSingle);
    // Uses IdentifyRaw because Connect would report the expected 0 as a failure.
    EXPECT_EQ(IdentifyRaw(b, port, kSingle), 0);  // first one still held, even if silent
    const std::uint16_t idC = Connect(c, kMulti);
    const std::uint16_t idD = Connect(d, kMulti);
    EXPECT_NE(idC, idD);
}

TEST_F(ServerWire, TakenComputedIdentifierIsNeverReused) {
    StartServer();
    RawPeer a, b;
    // Same computed identifier for both: (port + seq) / 2 with the same sum.
    const unsigned int sum = std::max(a.port(), b.port()) + 100U;
    // One is subtracted because the server advances the number before using it. It must be set
    // again right before the second Connect, since the first one consumes numbers.
    SetSeqNumForTesting(static_cast<unsigned short>(sum - a.port() - 1));
    const std::uint16_t idA = Connect(a, kMulti);
    SetSeqNumForTesting(static_cast<unsigned short>(sum - b.port() - 1));
    const std::uint16_t idB = Connect(b, kMulti);
    EXPECT_EQ(idA, sum / 2);
    // The second client is still accepted, under some other identifier; its exact value is left
    // open.
    EXPECT_NE(idB, idA);
    // The first is still connected and still answered.
    a.SendTo(port, Datagram(9, idA, ov::ipc::eHEARTBEAT_MSG, 0, 0));
    EXPECT_TRUE(NextIsOfType(a, ov::ipc::eHEARTBEAT_ACK));
}

// One socket is one client: asking again keeps the identifier it has and makes no peer.
TEST_F(ServerWire, SecondIdentificationFromTheSameSocketAddsNoPeer) {
    StartServer();
    RawPeer single, multi;
    const std::uint16_t idSingle = Connect(single, kSingle);
    const std::uint16_t idMulti = Connect(multi, kMulti);
    for (int again = 0; again < 3; ++again) {
        EXPECT_EQ(IdentifyRaw(single, port, kSingle), idSingle);
        // The mask narrows from everything to 0x4 here, which the notification below depends on.
        EXPECT_EQ(IdentifyRaw(multi, port, kMulti, 0x4), idMulti);
    }
    EXPECT_FALSE(events.Next(Event::State, 200ms));
    std::list<std::pair<IPC_IDENTITY, unsigned short>> peers;
    server->GetConnectedPeers(peers);
    EXPECT_EQ(peers.size(), 2U);
    // The latest subscription holds.
    unsigned char sent = 0;
    // Mask 0x8 shares no bit with 0x4, so `multi` is skipped. Had its first mask 0xFFFFFFFF stayed
    // in force, the count would be 2.
    ASSERT_EQ(server->SendNotification(MakeMessage(IPC_MSG_NOTIFICATION, 1, {}, 0x8), sent),
              OV_S_OK);
    EXPECT_EQ(sent, 1);  // only `single`, subscribed to everything

    // Asking as another identity ends the socket's first link.
    const std::uint16_t idOther = IdentifyRaw(multi, port, kSingle);
    EXPECT_EQ(idOther, 0);  // kSingle is held by `single`
    auto gone = events.Next(Event::State);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->state, IPC_DISCONNECTED);
    EXPECT_EQ(gone->peerId, idMulti);
    server->GetConnectedPeers(peers);
    EXPECT_EQ(peers.size(), 1U);
}

// A client that acknowledges late (its connection callback runs before the acknowledgement)
// and a socket that never acknowledges both stay: with keepalive 0 nothing but a reset or Stop
// removes an accepted peer, however quiet it is.
TEST_F(ServerWire, AcceptedPeersThatAcknowledgeLateOrNeverStayWithKeepaliveZero) {
    StartServer();
    RawPeer silent;
    // The last argument keeps IdentifyRaw from sending the acknowledgement of the answer. Connect
    // would not do here, as it waits for that acknowledgement.
    const std::uint16_t idSilent = IdentifyRaw(silent, port, kSingle, 0xFFFFFFFF, false);
    ASSERT_NE(idSilent, 0);
    auto e = events.Next(Event::State);
    ASSERT_TRUE(e && e->state == IPC_CONNECTED);

    // The library's own client, whose connection callback takes longer than any short trial.
    class SlowToConnect : public Recorder {
    public:
        void OnPeerStateChanged(IPC_IDENTITY peer, unsigned short peerId,
                                IPC_CONN_STATE state) override {
            if (state == IPC_CONNECTED) std::this_thread::sleep_for(3500ms);
            Recorder::OnPeerStateChanged(peer, peerId, state);
        }
    } slowEvents;
    OV_STATUSCODE status = OV_E_FAIL;
    CIPCClient slow(kMulti, &slowEvents, status, 65535);
    ASSERT_EQ(status, OV_S_OK);
    ASSERT_EQ(slow.ConnectAsync(kServerIdentity, -1, 0, port), OV_S_OK);
    e = slowEvents.Next(Event::State, 10s);
    ASSERT_TRUE(e && e->state == IPC_CONNECTED);

    // The server learnt of the slow client at once and has removed no one since.
    e = events.Next(Event::State);
    ASSERT_TRUE(e && e->state == IPC_CONNECTED);
    const std::uint16_t idSlow = e->peerId;
    // Must be set before the request below, which gets its response from this hook. The round trip
    // shows that the late link carries traffic both ways.
    events.SetHook([&](const IPC_MESSAGE& m, IPC_IDENTITY, unsigned short peerId) {
        server->SendResponse(MakeMessage(IPC_MSG_RESPONSE, m.messageId, {7}), peerId);
    });
    IPC_MESSAGE rsp;
    EXPECT_EQ(slow.SendRequestAndWait(MakeMessage(IPC_MSG_REQUEST, 5, {1}), rsp, 5), OV_S_OK);
    std::list<std::pair<IPC_IDENTITY, unsigned short>> peers;
    server->GetConnectedPeers(peers);
    EXPECT_EQ(peers.size(), 2U);
    for (const auto& [who, id] : peers) EXPECT_TRUE(id == idSilent || id == idSlow) << id;
    EXPECT_FALSE(events.Next(Event::State, 100ms));  // no removal was reported

    // The silent peer still holds its identity, so another single client is refused...
    RawPeer other;
    // The refusal shows that the silent peer is still held as a peer and not merely listed.
    EXPECT_EQ(IdentifyRaw(other, port, kSingle), 0);
    // ...until Stop removes it.
    ASSERT_EQ(server->Stop(), OV_S_OK);
    server->GetConnectedPeers(peers);
    EXPECT_TRUE(peers.empty());
}

TEST_F(ServerWire, RequestIsAcknowledgedThenDeliveredNotificationIsNot) {
    StartServer();
    RawPeer raw;
    const std::uint16_t id = Connect(raw, kSingle);
    raw.SendTo(port, Datagram(321, id, ov::ipc::eREQ_MSG, 0x8, 1000, {1, 2, 3, 4}));
    // The acknowledgement carries the request's seqNum, peerId and msgId, but its mask is 0 and it
    // has no payload.
    EXPECT_TRUE(NextIs(raw, Datagram(321, id, ov::ipc::eACK_MSG, 0, 1000)));
    auto msg = events.Next(Event::Msg);
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->type, IPC_MSG_REQUEST);
    EXPECT_EQ(msg->messageId, 1000U);
    EXPECT_EQ(msg->notifyMask, 0x8U);
    EXPECT_EQ(msg->peer, kSingle);
    EXPECT_EQ(msg->peerId, id);
    EXPECT_EQ(msg->payload, (Bytes{1, 2, 3, 4}));

    raw.SendTo(port, Datagram(322, id, ov::ipc::eRSP_MSG, 0, 1002, {5}));
    // Takes the acknowledgement of the response, so that the last check of this test finds an
    // empty socket unless the notification or the acknowledgement was answered.
    ASSERT_TRUE(raw.Recv());
    msg = events.Next(Event::Msg);
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->type, IPC_MSG_RESPONSE);

    raw.SendTo(port, Datagram(323, id, ov::ipc::eNOTIFY_MSG, 2, 2000, {6}));
    msg = events.Next(Event::Msg);
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->type, IPC_MSG_NOTIFICATION);
    raw.SendTo(port, Datagram(324, id, ov::ipc::eACK_MSG, 0, 4242));
    auto ackEvent = events.Next(Event::Ack);
    ASSERT_TRUE(ackEvent);
    EXPECT_EQ(ackEvent->messageId, 4242U);
    EXPECT_FALSE(raw.Recv(200ms));  // neither notification nor ack is acknowledged
}

TEST_F(ServerWire, HeartbeatIsEchoedWithItsType) {
    StartServer();
    RawPeer raw;
    const std::uint16_t id = Connect(raw, kSingle);
    raw.SendTo(port, Datagram(4711, id, ov::ipc::eHEARTBEAT_MSG, 3, 17));
    auto hb = raw.Recv();
    ASSERT_TRUE(hb);
    // Only the type changes; mask 3 and message identifier 17 come back too, unlike in an
    // acknowledgement or a reset, where the mask is cleared.
    EXPECT_EQ(*hb, Datagram(4711, id, ov::ipc::eHEARTBEAT_ACK, 3, 17));
    // A probe with a payload comes back whole.
    for (const std::size_t size : {1UL, 200UL, 4000UL}) {
        Bytes payload(size);
        // The byte pattern makes a shifted or truncated echo differ from what was sent; a constant
        // fill would hide a shift.
        for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<std::uint8_t>(i * 3 + 1);
        raw.SendTo(port, Datagram(4712, id, ov::ipc::eHEARTBEAT_MSG, 4, 18, payload));
        hb = raw.Recv();
        ASSERT_TRUE(hb) << size;
        EXPECT_EQ(*hb, Datagram(4712, id, ov::ipc::eHEARTBEAT_ACK, 4, 18, payload)) << size;
    }
}

TEST_F(ServerWire, ResetRemovesThePeerAndIsLogged) {
    ovtest::LogCapture log;
    StartServer();
    RawPeer raw;
    const std::uint16_t id = Connect(raw, kSingle);
    raw.SendTo(port, Datagram(50, id, ov::ipc::eRST_MSG, 0, 0));
    auto e = events.Next(Event::State);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state, IPC_DISCONNECTED);
    EXPECT_EQ(e->peerId, id);
    EXPECT_EQ(e->peer, kSingle);
    auto r = log.WaitFor("RST message received");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "CIPCServer::ProcessIncomingMessage");
    EXPECT_FALSE(raw.Recv(200ms));  // a reset is not answered
    // Now unknown: a request is answered with a reset.
    raw.SendTo(port, Datagram(51, id, ov::ipc::eREQ_MSG, 0, 7));
    EXPECT_TRUE(NextIs(raw, Datagram(51, id, ov::ipc::eRST_MSG, 0, 7)));
}

TEST_F(ServerWire, EveryDatagramFromAnUnknownPeerIsReset) {
    StartServer();
    RawPeer raw;
    // The identification request is left out because it is how an unknown sender becomes a peer.
    // Even a reset or an acknowledgement is answered with a reset, and so are the invalid type and
    // the undefined 99.
    const std::uint32_t types[] = {ov::ipc::eINVALID_MSG,   ov::ipc::eIDENTIFICATION_RSP,
                                   ov::ipc::eACK_MSG,       ov::ipc::eRST_MSG,
                                   ov::ipc::eREQ_MSG,       ov::ipc::eRSP_MSG,
                                   ov::ipc::eNOTIFY_MSG,    ov::ipc::eHEARTBEAT_MSG,
                                   ov::ipc::eHEARTBEAT_ACK, 99};
    std::uint16_t seq = 100;
    for (std::uint32_t type : types) {
        raw.SendTo(port, Datagram(seq, 0x4444, type, 0xF, 0x1234, {1}));
        auto rst = raw.Recv();
        ASSERT_TRUE(rst) << "type " << type;
        // Mask 0xF and the one-byte payload are not repeated. The number rises with each round, so
        // a late reset cannot pass for the answer to the next type.
        EXPECT_EQ(*rst, Datagram(seq, 0x4444, ov::ipc::eRST_MSG, 0, 0x1234)) << "type " << type;
        ++seq;
    }
    EXPECT_EQ(events.Count(Event::Msg) + events.Count(Event::Ack) + events.Count(Event::State), 0U);
}

TEST_F(ServerWire, KnownIdentifierFromAnotherEndpointIsTreatedAsUnknown) {
    StartServer();
    RawPeer real, forger;
    const std::uint16_t id = Connect(real, kSingle);
    // The identifier is valid but belongs to another endpoint. If the server looked at the
    // identifier alone, this reset would remove `real`.
    forger.SendTo(port, Datagram(60, id, ov::ipc::eRST_MSG, 0, 0));
    EXPECT_TRUE(NextIsOfType(forger, ov::ipc::eRST_MSG));
    forger.SendTo(port, Datagram(61, id, ov::ipc::eREQ_MSG, 0, 5, {1}));
    ASSERT_TRUE(forger.Recv());
    EXPECT_FALSE(events.Next(Event::State, 200ms));
    // A short wait is enough here, as the 200 ms above have already given a wrong delivery time to
    // show.
    EXPECT_FALSE(events.Next(Event::Msg, 10ms));
    // The real peer is untouched.
    real.SendTo(port, Datagram(62, id, ov::ipc::eHEARTBEAT_MSG, 0, 0));
    EXPECT_TRUE(NextIsOfType(real, ov::ipc::eHEARTBEAT_ACK));
}

// The peer's port on another loopback address is another endpoint.
TEST_F(ServerWire, KnownIdentifierFromTheSamePortOnAnotherAddressIsTreatedAsUnknown) {
    StartServer();
    RawPeer real;
    const std::uint16_t id = Connect(real, kSingle);
    // Identifier and port both match the peer's, so only the address can tell the two apart.
    RawPeer forger(kLoopback + 1, real.port());  // 127.0.0.2, the peer's port
    forger.SendTo(port, Datagram(63, id, ov::ipc::eRST_MSG, 0, 0));
    EXPECT_TRUE(NextIs(forger, Datagram(63, id, ov::ipc::eRST_MSG, 0, 0)));
    EXPECT_FALSE(events.Next(Event::State, 200ms));
    std::list<std::pair<IPC_IDENTITY, unsigned short>> peers;
    server->GetConnectedPeers(peers);
    ASSERT_EQ(peers.size(), 1U);
    // The reset went to the address the datagram came from, not to the peer that shares its port.
    EXPECT_FALSE(real.Recv(10ms));
}

TEST_F(ServerWire, MalformedDatagramsAreDroppedUnanswered) {
    StartServer();
    RawPeer raw;
    const std::uint16_t id = Connect(raw, kMulti);
    Bytes overrun = Datagram(70, id, ov::ipc::eREQ_MSG, 0, 1, {1, 2});
    // Byte 20 belongs to the header's payload length, so the datagram claims three payload bytes
    // while two follow.
    overrun[20] = 3;
    // One byte short of the 24-byte header. It names an unknown peer, which would earn a reset if
    // the header were read, so silence shows that the length is checked first.
    Bytes shortHeader = Datagram(71, 0x4444, ov::ipc::eREQ_MSG, 0, 1);
    shortHeader.resize(23);
    // The last three carry 11, 13 and 0 bytes where an identification record has 12: a record that
    // is too long is dropped just like one that is too short, without even an acknowledgement.
    const Bytes cases[] = {
        {0x01},
        shortHeader,
        overrun,
        Datagram(72, 0, ov::ipc::eIDENTIFICATION_REQ, 0, 0, Bytes(11, 0)),
        Datagram(73, 0, ov::ipc::eIDENTIFICATION_REQ, 0, 0, Bytes(13, 0)),
        Datagram(74, 0, ov::ipc::eIDENTIFICATION_REQ, 0, 0),
    };
    for (const Bytes& b : cases) raw.SendTo(port, b);
    EXPECT_FALSE(raw.Recv(300ms));
    EXPECT_EQ(events.Count(Event::Msg) + events.Count(Event::State), 0U);
    // Still serving.
    raw.SendTo(port, Datagram(75, id, ov::ipc::eHEARTBEAT_MSG, 0, 0));
    ASSERT_TRUE(raw.Recv());
}

TEST_F(ServerWire, OutgoingRequestResponseAndNotificationsByMask) {
    RawPeer one, two, all, none;
    const IPC_MESSAGE req = MakeMessage(IPC_MSG_NOTIFICATION, 2000, {0xAA, 0xBB}, 0x30);
    EXPECT_EQ(server->SendRequest(req, 1), OV_E_INVALID_STATE);
    // An arbitrary mark: a call refused for its state must leave the count as it was.
    unsigned char sent = 0xEE;
    EXPECT_EQ(server->SendNotification(req, sent), OV_E_INVALID_STATE);
    EXPECT_EQ(sent, 0xEE);
    StartServer();
    const std::uint16_t idOne = Connect(one, kMulti, 0x1);
    const std::uint16_t idTwo = Connect(two, kMulti, 0x2);
    Connect(all, kMulti, 0xFFFFFFFF);
    Connect(none, kMulti, 0);
    EXPECT_EQ(server->SendRequest(req, 0x7777), OV_E_FAIL);  // unknown peer

    // Whatever the message's own type, the operation decides the wire type; peerId stays 0.
    ASSERT_EQ(server->SendRequest(req, idOne), OV_S_OK);
    auto d = one.Recv();
    ASSERT_TRUE(d);
    auto h = Header(*d);
    // The server picks the sequence number, so it is copied from the received datagram; every
    // other byte is compared with a fixed value.
    const Bytes expected = Datagram(h.seqNum, 0, ov::ipc::eREQ_MSG, 0x30, 2000, {0xAA, 0xBB});
    EXPECT_EQ(*d, expected);
    EXPECT_EQ(h.version, 1);
    EXPECT_EQ(h.peerId, 0);
    ASSERT_EQ(server->SendResponse(req, idTwo), OV_S_OK);
    d = two.Recv();
    ASSERT_TRUE(d);
    EXPECT_EQ(Header(*d).msgType, static_cast<std::uint32_t>(ov::ipc::eRSP_MSG));

    const IPC_MESSAGE note = MakeMessage(IPC_MSG_NOTIFICATION, 2001, {1}, 0x2);
    // A peer is reached when its mask shares a bit with the message's. For 0x2 that holds for
    // `two` (0x2) and `all`, but not for `one` (0x1) or `none` (0), hence 2.
    ASSERT_EQ(server->SendNotification(note, sent), OV_S_OK);
    EXPECT_EQ(sent, 2);
    d = two.Recv();
    ASSERT_TRUE(d);
    EXPECT_EQ(Header(*d).msgType, static_cast<std::uint32_t>(ov::ipc::eNOTIFY_MSG));
    EXPECT_EQ(Header(*d).notifyMask, 0x2U);
    ASSERT_TRUE(all.Recv());
    EXPECT_FALSE(one.Recv(100ms));
    EXPECT_FALSE(none.Recv(10ms));

    const IPC_MESSAGE zero = MakeMessage(IPC_MSG_NOTIFICATION, 2002, {}, 0);
    // A zero mask shares no bit even with 0xFFFFFFFF, so nobody is reached; the call still
    // succeeds and sets the count to 0.
    ASSERT_EQ(server->SendNotification(zero, sent), OV_S_OK);
    EXPECT_EQ(sent, 0);
    EXPECT_FALSE(all.Recv(100ms));
}

TEST_F(ServerWire, StopResetsEachPeerWithoutCallbacks) {
    EXPECT_EQ(server->Stop(), OV_E_FAIL);
    StartServer();
    EXPECT_EQ(server->Start(std::list<IPC_IDENTITY>{kSingle}, 0), OV_E_FAIL);  // already started
    RawPeer a, b;
    const std::uint16_t idA = Connect(a, kSingle);
    Connect(b, kMulti);
    EXPECT_EQ(server->DisconnectPeer(0x7777), OV_E_FAIL);
    ASSERT_EQ(server->DisconnectPeer(idA), OV_S_OK);
    auto rst = a.Recv();
    ASSERT_TRUE(rst);
    auto h = Header(*rst);
    EXPECT_EQ(h.msgType, static_cast<std::uint32_t>(ov::ipc::eRST_MSG));
    // Datagrams the server starts itself carry peerId 0, unlike the resets that answer a datagram
    // and repeat its identifier.
    EXPECT_EQ(h.peerId, 0);
    EXPECT_EQ(h.msgId, 0U);
    EXPECT_EQ(rst->size(), 24U);

    ASSERT_EQ(server->Stop(), OV_S_OK);
    rst = b.Recv();
    ASSERT_TRUE(rst);
    EXPECT_EQ(Header(*rst).msgType, static_cast<std::uint32_t>(ov::ipc::eRST_MSG));
    EXPECT_FALSE(a.Recv(100ms));  // already gone
    // Neither DisconnectPeer nor Stop reports a state change; the owner who called them already
    // knows. A reset from the peer or a keepalive timeout does report one.
    EXPECT_FALSE(events.Next(Event::State, 100ms));
    // The list starts with a stale entry to show that the call replaces its content instead of
    // appending, and that it succeeds on a stopped server.
    std::list<std::pair<IPC_IDENTITY, unsigned short>> peers{{kSingle, 1}};
    EXPECT_EQ(server->GetConnectedPeers(peers), OV_S_OK);
    EXPECT_TRUE(peers.empty());
    // Started again, the first identity may connect once more.
    ASSERT_EQ(server->Start(std::list<IPC_IDENTITY>{kSingle}, 0), OV_S_OK);
    RawPeer c;
    Connect(c, kSingle);
}

TEST_F(ServerWire, KeepaliveProbesThenRemovesASilentClient) {
    StartServer(1);
    RawPeer silent, lively;
    const std::uint16_t idSilent = Connect(silent, kMulti);
    const std::uint16_t idLively = Connect(lively, kMulti);
    // Lively answers every probe; silent never does.
    auto hb = lively.Recv(3000ms);
    ASSERT_TRUE(hb);
    auto h = Header(*hb);
    EXPECT_EQ(h.msgType, static_cast<std::uint32_t>(ov::ipc::eHEARTBEAT_MSG));
    EXPECT_EQ(h.peerId, 0);
    EXPECT_EQ(h.msgId, 0U);
    // The probe becomes its own answer: the sequence number stays, while the type changes and the
    // peerId is filled in. The probe carries 0 there, and an answer with 0 would not name this
    // peer.
    h.msgType = ov::ipc::eHEARTBEAT_ACK;
    h.peerId = idLively;
    Bytes answer(24);
    EncodeHeader(h, answer.data());
    lively.SendTo(port, answer);
    ASSERT_TRUE(silent.Recv(3000ms));  // its probe, unanswered

    // Unlike Stop, a removal by keepalive is reported through the callback.
    auto gone = events.Next(Event::State, 4000ms);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->state, IPC_DISCONNECTED);
    EXPECT_EQ(gone->peerId, idSilent);
    std::list<std::pair<IPC_IDENTITY, unsigned short>> peers;
    server->GetConnectedPeers(peers);
    ASSERT_EQ(peers.size(), 1U);
    EXPECT_EQ(peers.front().second, idLively);
}

TEST(IpcServerCreate, NullCallbackFailsAndIsLogged) {
    ovtest::LogCapture log;
    // Starts as success, so the check below proves that the failed creation really wrote the
    // status.
    OV_STATUSCODE status = OV_S_OK;
    EXPECT_EQ(CIPCFactory::CreateIPCServer(static_cast<IPC_IDENTITY>(41), nullptr, status, 0),
              nullptr);
    EXPECT_EQ(status, OV_E_FAIL);
    auto r = log.WaitFor("ptrCallbackImpl is not set");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "CIPCServer::CIPCServer");
}

TEST(IpcServerCreate, PortInUseLeavesNoThread) {
    ovtest::LogCapture log;
    // Declared before the server, so that it is destroyed after the server that calls it.
    Recorder events;
    OV_STATUSCODE status = OV_E_FAIL;
    std::unique_ptr<IIPCServer> first(
        CIPCFactory::CreateIPCServer(static_cast<IPC_IDENTITY>(42), &events, status, 0));
    ASSERT_TRUE(first);
    const unsigned short taken = static_cast<CIPCServer*>(first.get())->BoundPort();
    EXPECT_EQ(CIPCFactory::CreateIPCServer(static_cast<IPC_IDENTITY>(43), &events, status, taken),
              nullptr);
    EXPECT_EQ(status, OV_E_PORT_IN_USE);
    auto r = log.WaitFor("Failed to open/bind to a port");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->function(), "CIPCCommonImpl::SetupRecvSocketThread");
    r = log.WaitFor("SetupRecvSocket failed");
    ASSERT_TRUE(r);
    // The whole text is compared, including its trailing space.
    EXPECT_EQ(r->text(), "SetupRecvSocket failed ");
}

TEST_F(ServerWire, LargestDatagramIsSentOneLargerIsRefused) {
    StartServer();
    RawPeer raw;
    const std::uint16_t id = Connect(raw, kMulti);
    // 65507 bytes is the most a UDP datagram carries over IPv4 (65535 less 20 for the IP header
    // and 8 for UDP). Less the 24-byte message header, that leaves 65483 for the payload.
    const IPC_MESSAGE largest = MakeMessage(IPC_MSG_REQUEST, 1, Bytes(kMaxPayload, 0x5A));
    ASSERT_EQ(server->SendRequest(largest, id), OV_S_OK);
    auto d = raw.Recv();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->size(), 65507U);
    EXPECT_EQ(d->back(), 0x5A);
    const IPC_MESSAGE tooLarge = MakeMessage(IPC_MSG_REQUEST, 2, Bytes(kMaxPayload + 1, 1));
    // One byte more is refused as a whole: the caller gets an error at once and nothing is sent,
    // not even a shortened datagram.
    EXPECT_EQ(server->SendRequest(tooLarge, id), OV_E_FAIL);
    EXPECT_FALSE(raw.Recv(100ms));
}

// Queued sends keep small datagrams inside their task and larger ones on the heap: each size
// around the boundary arrives whole, its header and every payload byte.
TEST_F(ServerWire, QueuedSendsArriveWholeAroundTheInlineSize) {
    StartServer();
    RawPeer raw;
    const std::uint16_t id = Connect(raw, kMulti);
    // With the 24-byte header, payloads of 103 to 106 bytes make datagrams of 127 to 130 bytes.
    // Size 0 covers a bare header and 1000 lies well beyond the boundary.
    for (const std::size_t size : {0UL, 1UL, 103UL, 104UL, 105UL, 106UL, 1000UL}) {
        Bytes payload(size);
        for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + 1);
        // Gives each size its own identifier, so a datagram left over from an earlier round would
        // not match.
        const auto msgId = static_cast<unsigned int>(size + 10);
        ASSERT_EQ(server->SendRequest(MakeMessage(IPC_MSG_REQUEST, msgId, payload), id), OV_S_OK);
        auto d = raw.Recv();
        ASSERT_TRUE(d) << size;
        const auto h = Header(*d);
        EXPECT_EQ(*d, Datagram(h.seqNum, 0, ov::ipc::eREQ_MSG, 0, msgId, payload)) << size;
    }
}
