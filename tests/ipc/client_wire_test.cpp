// The client against a raw UDP socket playing the server: every datagram checked byte by byte.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "ipc_test_util.h"
#include "support/log_capture.h"

using namespace ipctest;

namespace {

constexpr IPC_IDENTITY kClientIdentity = kUser;
constexpr auto kServerIdentity = static_cast<IPC_IDENTITY>(50);
constexpr std::uint16_t kAssigned = 0x2345;

class ClientWire : public ClientFixture {
protected:
    // Sends ConnectAsync and returns the identification request as it arrived.
    Bytes Request(unsigned int keepalive = 0, int mask = -1) {
        EXPECT_EQ(client->ConnectAsync(kServerIdentity, mask, keepalive, raw.port()), OV_S_OK);
        unsigned short from = 0;
        auto d = raw.Recv(2000ms, &from);
        EXPECT_TRUE(d);
        EXPECT_EQ(from, client->BoundPort());
        return d ? *d : Bytes{};
    }
    // A full handshake; returns after the client's acknowledgement of the answer.
    void Connect(unsigned int keepalive = 0) {
        const Bytes req = Request(keepalive);
        const auto h = Header(req);
        raw.SendTo(client->BoundPort(), Datagram(h.seqNum, 0, ov::ipc::eACK_MSG, 0, 0));
        raw.SendTo(client->BoundPort(),
                   Datagram(900, 0, ov::ipc::eIDENTIFICATION_RSP, 0, 0,
                            IdentRecord(kAssigned, kServerIdentity, 0xFFFFFFFF)));
        auto e = events.Next(Event::State);
        ASSERT_TRUE(e);
        ASSERT_EQ(e->state, IPC_CONNECTED);
        EXPECT_TRUE(NextIs(raw, Datagram(900, kAssigned, ov::ipc::eACK_MSG, 0, 0)));
    }

    // A connected client with keepalive 1 that hears nothing: it probes once, then after the
    // reply wait resets and reports the link gone.
    void ExpectProbedThenGivenUp() {
        // Expects the probe within 3 seconds of silence. Nothing may be left unread in `raw` or
        // `events` at this point, or an older datagram would be taken for the probe.
        auto hb = raw.Recv(3000ms);
        ASSERT_TRUE(hb);
        // The client picks its own sequence number, so that field is copied from the datagram
        // under test. The comparison then covers the remaining bytes: identifier, type, zero
        // fields and the absence of a payload.
        EXPECT_EQ(*hb, Datagram(Header(*hb).seqNum, kAssigned, ov::ipc::eHEARTBEAT_MSG, 0, 0));
        auto rst = raw.Recv(3000ms);
        ASSERT_TRUE(rst);
        EXPECT_EQ(Header(*rst).msgType, static_cast<std::uint32_t>(ov::ipc::eRST_MSG));
        auto e = events.Next(Event::State, 1000ms);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->state, IPC_DISCONNECTED);
    }
};

}  // namespace

TEST_F(ClientWire, IdentificationRequestBytes) {
    const Bytes req = Request(0, 0x0C);
    const auto h = Header(req);
    // The record's reserved field offers the link's key (a server that knows none repeats it).
    const std::uint16_t offered = Record(req).reserved;
    EXPECT_NE(offered, 0);
    EXPECT_EQ(req, Datagram(h.seqNum, 0, ov::ipc::eIDENTIFICATION_REQ, 0, 0,
                            IdentRecord(0, kClientIdentity, 0x0C, offered)));
    EXPECT_GE(h.seqNum, 1);
    EXPECT_LE(h.seqNum, 65534);
}

TEST_F(ClientWire, AcceptedAnswerConnectsAndIsAcknowledgedWithTheNewIdentifier) {
    Connect();
    // Connect() has consumed the one connected event. A second report of the same transition would
    // show up here.
    auto e = events.Next(Event::State, 10ms);
    EXPECT_FALSE(e);
    bool connected = false;
    EXPECT_EQ(client->IsConnected(connected), OV_S_OK);
    EXPECT_TRUE(connected);
    // Connected: ConnectAsync again fails and sends nothing.
    EXPECT_EQ(client->ConnectAsync(kServerIdentity, -1, 0, raw.port()), OV_E_FAIL);
    EXPECT_FALSE(raw.Recv(100ms));
}

TEST_F(ClientWire, ConnectToIdentityNoneFailsAndSendsNothing) {
    // The refusal comes back from the call itself, with no state event involved, and the silent
    // socket shows that the identity is checked before anything is sent.
    EXPECT_EQ(client->ConnectAsync(IPC_IDENTITY_NONE, -1, 0, raw.port()), OV_E_FAIL);
    EXPECT_FALSE(raw.Recv(100ms));
}

TEST_F(ClientWire, RefusalIsReportedAcknowledgedAndAFollowingResetReportedAgain) {
    Request();
    raw.SendTo(client->BoundPort(), Datagram(901, 0, ov::ipc::eIDENTIFICATION_RSP, 0, 0,
                                             IdentRecord(0x11, IPC_IDENTITY_NONE, 0)));
    auto e = events.Next(Event::State);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state, IPC_DISCONNECTED);
    EXPECT_EQ(e->peer, kServerIdentity);
    EXPECT_EQ(e->peerId, 0);
    EXPECT_TRUE(NextIs(raw, Datagram(901, 0x11, ov::ipc::eACK_MSG, 0, 0)));
    // The server resets that acknowledgement (it knows no such peer).
    raw.SendTo(client->BoundPort(), Datagram(901, 0x11, ov::ipc::eRST_MSG, 0, 0));
    e = events.Next(Event::State);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state, IPC_DISCONNECTED);
    bool connected = true;
    client->IsConnected(connected);
    EXPECT_FALSE(connected);
}

TEST_F(ClientWire, AnswerNamingAnotherIdentityIsARefusal) {
    Request();
    // The record is well formed and assigns an identifier; just the identity is off, 51 instead of
    // the requested 50. That alone must turn the acceptance into a refusal.
    raw.SendTo(client->BoundPort(),
               Datagram(902, 0, ov::ipc::eIDENTIFICATION_RSP, 0, 0, IdentRecord(0x12, 51, 0)));
    auto e = events.Next(Event::State);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state, IPC_DISCONNECTED);
}

TEST_F(ClientWire, IdentificationAnswerOfTheWrongLengthIsIgnored) {
    Request();
    Bytes record = IdentRecord(kAssigned, kServerIdentity, 0);
    // Copied before the byte is removed below, so the two records miss the right length by one in
    // each direction: one byte too long and one byte too short.
    Bytes longer = record;
    longer.push_back(0);
    record.pop_back();
    raw.SendTo(client->BoundPort(), Datagram(903, 0, ov::ipc::eIDENTIFICATION_RSP, 0, 0, record));
    raw.SendTo(client->BoundPort(), Datagram(904, 0, ov::ipc::eIDENTIFICATION_RSP, 0, 0, longer));
    EXPECT_FALSE(events.Next(Event::State, 300ms));
    // A brief wait is enough, because the 300 ms spent on the event above already gave the client
    // time to reply. Such an answer is not acknowledged either.
    EXPECT_FALSE(raw.Recv(10ms));
}

TEST_F(ClientWire, OutgoingRequestAndResponseCarryThePeerIdentifier) {
    // The message type is deliberately invalid. The type on the wire comes from the method called:
    // this same message leaves as a request through SendRequest and as a response through
    // SendResponse, with 0x5, 1000 and the payload unchanged.
    const IPC_MESSAGE m = MakeMessage(IPC_MSG_INVALID, 1000, {1, 2, 3, 4, 5, 6, 7, 8}, 0x5);
    // Before the handshake there is no peer to address, so both calls fail with the state error.
    EXPECT_EQ(client->SendRequest(m), OV_E_INVALID_STATE);
    EXPECT_EQ(client->SendResponse(m), OV_E_INVALID_STATE);
    Connect();
    ASSERT_EQ(client->SendRequest(m), OV_S_OK);
    auto d = raw.Recv();
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, Datagram(Header(*d).seqNum, kAssigned, ov::ipc::eREQ_MSG, 0x5, 1000,
                           {1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_EQ(client->SendResponse(m), OV_S_OK);
    d = raw.Recv();
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, Datagram(Header(*d).seqNum, kAssigned, ov::ipc::eRSP_MSG, 0x5, 1000,
                           {1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(ClientWire, IncomingTrafficIsAcknowledgedAndDelivered) {
    Connect();
    raw.SendTo(client->BoundPort(), Datagram(10, 0, ov::ipc::eREQ_MSG, 0x1, 2000, {9}));
    EXPECT_TRUE(NextIs(raw, Datagram(10, kAssigned, ov::ipc::eACK_MSG, 0, 2000)));
    auto m = events.Next(Event::Msg);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->type, IPC_MSG_REQUEST);
    EXPECT_EQ(m->peer, kServerIdentity);
    EXPECT_EQ(m->peerId, 0);
    EXPECT_EQ(m->payload, Bytes{9});

    raw.SendTo(client->BoundPort(), Datagram(11, 0, ov::ipc::eNOTIFY_MSG, 0x4, 2001, {8}));
    m = events.Next(Event::Msg);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->type, IPC_MSG_NOTIFICATION);
    EXPECT_EQ(m->notifyMask, 0x4U);
    raw.SendTo(client->BoundPort(), Datagram(12, 0, ov::ipc::eACK_MSG, 0, 2002));
    auto a = events.Next(Event::Ack);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->messageId, 2002U);
    EXPECT_FALSE(raw.Recv(150ms));  // neither notification nor ack is acknowledged

    raw.SendTo(client->BoundPort(), Datagram(13, 0, ov::ipc::eHEARTBEAT_MSG, 0, 0));
    auto hb = raw.Recv();
    ASSERT_TRUE(hb);
    EXPECT_EQ(*hb, Datagram(13, kAssigned, ov::ipc::eHEARTBEAT_ACK, 0, 0));
    // A probe with a payload comes back whole.
    const Bytes payload{9, 8, 7, 6, 5};
    raw.SendTo(client->BoundPort(), Datagram(14, 0, ov::ipc::eHEARTBEAT_MSG, 2, 3, payload));
    hb = raw.Recv();
    ASSERT_TRUE(hb);
    EXPECT_EQ(*hb, Datagram(14, kAssigned, ov::ipc::eHEARTBEAT_ACK, 2, 3, payload));
}

TEST_F(ClientWire, DatagramsFromAnotherPortChangeNothing) {
    Connect();
    RawPeer stranger;
    stranger.SendTo(client->BoundPort(), Datagram(20, 0, ov::ipc::eRST_MSG, 0, 0));
    stranger.SendTo(client->BoundPort(), Datagram(21, 0, ov::ipc::eREQ_MSG, 0, 1, {1}));
    // Any reply, whether an acknowledgement or a reset, would arrive here. The 200 ms also give
    // the client time to handle both datagrams, so the event checks that follow can be brief.
    EXPECT_FALSE(stranger.Recv(200ms));
    EXPECT_FALSE(events.Next(Event::State, 10ms));
    EXPECT_FALSE(events.Next(Event::Msg, 10ms));
    bool connected = false;
    client->IsConnected(connected);
    EXPECT_TRUE(connected);
}

// Any local user may bind another loopback address on the server's port: its datagrams are
// not the server's, neither before the link is up nor after.
TEST_F(ClientWire, DatagramsFromAnotherAddressOnTheServersPortChangeNothing) {
    RawPeer forger(kLoopback + 1, raw.port());  // 127.0.0.2, same port
    // The request must be out first: the client is then waiting for an answer, and the forged one
    // is acceptable in content, with the right server identity and a fresh identifier. Its source
    // address is what sets it apart.
    const Bytes req = Request();
    forger.SendTo(client->BoundPort(), Datagram(905, 0, ov::ipc::eIDENTIFICATION_RSP, 0, 0,
                                                IdentRecord(0x6666, kServerIdentity, 0)));
    EXPECT_FALSE(events.Next(Event::State, 300ms));
    EXPECT_FALSE(forger.Recv(10ms));  // not even acknowledged

    // The real answer still connects; then the forger's reset and response change nothing.
    raw.SendTo(client->BoundPort(), Datagram(906, 0, ov::ipc::eIDENTIFICATION_RSP, 0, 0,
                                             IdentRecord(kAssigned, kServerIdentity, 0)));
    auto e = events.Next(Event::State);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state, IPC_CONNECTED);
    ASSERT_TRUE(raw.Recv());  // the acknowledgement
    forger.SendTo(client->BoundPort(), Datagram(907, 0, ov::ipc::eRST_MSG, 0, 0));
    // The response uses the plausible message identifier 1000. No request is waiting, so if it
    // were accepted it would surface as a message event.
    forger.SendTo(client->BoundPort(), Datagram(908, 0, ov::ipc::eRSP_MSG, 0, 1000, {1}));
    EXPECT_FALSE(events.Next(Event::State, 300ms));
    EXPECT_FALSE(events.Next(Event::Msg, 10ms));
    EXPECT_FALSE(forger.Recv(10ms));
    bool connected = false;
    client->IsConnected(connected);
    EXPECT_TRUE(connected);
}

TEST_F(ClientWire, ServerResetIsAnsweredWithAResetAndReported) {
    Connect();
    raw.SendTo(client->BoundPort(), Datagram(30, 0, ov::ipc::eRST_MSG, 0, 0));
    auto rst = raw.Recv();
    ASSERT_TRUE(rst);
    // The client's reset has a sequence number of its own, not the 30 it received, and still
    // carries the assigned identifier although the link is ending.
    EXPECT_EQ(*rst, Datagram(Header(*rst).seqNum, kAssigned, ov::ipc::eRST_MSG, 0, 0));
    auto e = events.Next(Event::State);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state, IPC_DISCONNECTED);
    bool connected = true;
    client->IsConnected(connected);
    EXPECT_FALSE(connected);
    // The server resets that reset; the client, disconnected, reports once more.
    raw.SendTo(client->BoundPort(), Datagram(Header(*rst).seqNum, 0, ov::ipc::eRST_MSG, 0, 0));
    e = events.Next(Event::State);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state, IPC_DISCONNECTED);
    // Once disconnected, the client does not answer a reset with another one. Otherwise two ends
    // that both reply to resets could keep each other busy without end.
    EXPECT_FALSE(raw.Recv(100ms));
}

TEST_F(ClientWire, StopSendsResetAndEndsEveryOperation) {
    EXPECT_EQ(client->Stop(), OV_E_INVALID_STATE);
    Connect();
    ASSERT_EQ(client->Stop(), OV_S_OK);
    auto rst = raw.Recv();
    ASSERT_TRUE(rst);
    EXPECT_EQ(*rst, Datagram(Header(*rst).seqNum, kAssigned, ov::ipc::eRST_MSG, 0, 0));
    // A stop requested by the owner is not reported back through the callback, in contrast to a
    // reset from the server.
    EXPECT_FALSE(events.Next(Event::State, 100ms));
    const IPC_MESSAGE m = MakeMessage(IPC_MSG_REQUEST, 1, {});
    IPC_MESSAGE out;
    EXPECT_EQ(client->SendRequest(m), OV_E_INVALID_STATE);
    EXPECT_EQ(client->SendResponse(m), OV_E_INVALID_STATE);
    // With the link gone, the wait fails with the state error instead of running into its
    // one-second time-out.
    EXPECT_EQ(client->SendRequestAndWait(m, out, 1), OV_E_INVALID_STATE);
    EXPECT_EQ(client->Stop(), OV_E_INVALID_STATE);
    // A stopped client may connect again.
    Connect();
}

TEST_F(ClientWire, WaitedRequestGetsItsResponseLateOnesGoToTheCallback) {
    Connect();
    // The raw server answers 1000 at once and 1002 after its waiter gave up.
    std::thread server([this] {
        // Counts requests, not datagrams, and ends after two. A silent socket ends it as well, so
        // that join() cannot hang.
        for (int answered = 0; answered < 2;) {
            auto d = raw.Recv(3000ms);
            if (!d) return;
            const auto h = Header(*d);
            if (h.msgType != ov::ipc::eREQ_MSG) continue;  // the client's acknowledgements
            ++answered;
            // The waiter for 1002 allows 1 second, so an answer held back for 1.3 seconds finds
            // nobody waiting and goes to the callback.
            if (h.msgId == 1002) std::this_thread::sleep_for(1300ms);
            // The payload is the low byte of the message identifier, so an answer can be matched
            // to its request: 1000 is 0x3E8 and gives 0xE8, 1002 gives 0xEA.
            raw.SendTo(client->BoundPort(), Datagram(h.seqNum, 0, ov::ipc::eRSP_MSG, 0, h.msgId,
                                                     {static_cast<std::uint8_t>(h.msgId & 0xFF)}));
        }
    });
    IPC_MESSAGE response = MakeMessage(IPC_MSG_INVALID, 0, {0xEE});  // replaced, not leaked
    const IPC_MESSAGE first = MakeMessage(IPC_MSG_REQUEST, 1000, {1});
    ASSERT_EQ(client->SendRequestAndWait(first, response, 2), OV_S_OK);
    EXPECT_EQ(response.type, IPC_MSG_RESPONSE);
    EXPECT_EQ(response.messageId, 1000U);
    ASSERT_EQ(response.payloadLen, 1U);
    EXPECT_EQ(response.payload[0], 1000 & 0xFF);

    const IPC_MESSAGE second = MakeMessage(IPC_MSG_REQUEST, 1002, {2});
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(client->SendRequestAndWait(second, response, 1), OV_E_TIMEOUT);
    // The bound is a little under the full second to leave room for timer granularity, yet high
    // enough to prove that the call really waited.
    EXPECT_GE(std::chrono::steady_clock::now() - before, 900ms);
    auto late = events.Next(Event::Msg, 3000ms);
    // Joined before the fatal check: returning from the test with a joinable thread would end the
    // whole process.
    server.join();
    ASSERT_TRUE(late);
    EXPECT_EQ(late->type, IPC_MSG_RESPONSE);
    EXPECT_EQ(late->messageId, 1002U);
}

// A client of its own on `peer`, connected there by a raw handshake.
static std::unique_ptr<CIPCClient> ConnectedClient(Recorder& events, RawPeer& peer) {
    OV_STATUSCODE status = OV_E_FAIL;
    auto c = std::make_unique<CIPCClient>(kClientIdentity, &events, status, 65535);
    EXPECT_EQ(status, OV_S_OK);
    EXPECT_TRUE(LinkToRaw(*c, events, peer, kServerIdentity, kAssigned));
    return c;
}

// The response is acknowledged before its waiter has it, whichever thread reads it (the
// waiting caller itself, or the receiver thread while another request of the process waits):
// nothing the caller sends once its wait has returned, neither its next request (sent from
// its own thread) nor the reset of a stop, reaches the server before that acknowledgement.
TEST_F(ClientWire, ResponseIsAcknowledgedBeforeAnythingTheCallerSendsNext) {
    Recorder otherEvents;
    RawPeer silent;
    std::unique_ptr<CIPCClient> other = ConnectedClient(otherEvents, silent);
    std::thread otherWait;
    struct Case {
        const char* what;
        bool otherWaits;  // the receiver thread reads the response
        bool thenStop;
    };
    const Case cases[] = {
        {"the caller reads the response, then asks again", false, false},
        {"the caller reads the response, then stops", false, true},
        {"the receiver thread reads the response, then the caller asks again", true, false},
        {"the receiver thread reads the response, then the caller stops", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherWaits && !otherWait.joinable()) {
            otherWait = std::thread([&other] {
                IPC_MESSAGE response;
                other->SendRequestAndWait(MakeMessage(IPC_MSG_REQUEST, 1, {}), response, 30);
            });
            ASSERT_TRUE(silent.Recv());  // its request: it waits from now on
        }
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(round);
            Connect();
            // The server answers each request at once and records what the client sends.
            const std::size_t expected = c.thenStop ? 3 : 4;
            auto recorded = std::async(std::launch::async, [this, expected] {
                std::vector<Bytes> got;
                for (std::uint16_t seq = 700; got.size() < expected;) {
                    auto d = raw.Recv(3000ms);
                    if (!d) break;
                    got.push_back(*d);
                    const auto h = Header(*d);
                    if (h.msgType != ov::ipc::eREQ_MSG) continue;
                    raw.SendTo(client->BoundPort(),
                               Datagram(h.seqNum, 0, ov::ipc::eACK_MSG, 0, h.msgId));
                    raw.SendTo(client->BoundPort(),
                               Datagram(seq++, 0, ov::ipc::eRSP_MSG, 0, h.msgId, {7}));
                }
                return got;
            });
            IPC_MESSAGE response;
            ASSERT_EQ(
                client->SendRequestAndWait(MakeMessage(IPC_MSG_REQUEST, 1000, {1}), response, 5),
                OV_S_OK);
            if (c.thenStop) {
                EXPECT_EQ(client->Stop(), OV_S_OK);
            } else {
                EXPECT_EQ(client->SendRequestAndWait(MakeMessage(IPC_MSG_REQUEST, 1001, {2}),
                                                     response, 5),
                          OV_S_OK);
            }
            const std::vector<Bytes> got = recorded.get();
            ASSERT_EQ(got.size(), expected);
            EXPECT_EQ(Header(got[0]).msgId, 1000U);
            EXPECT_EQ(got[1], Datagram(700, kAssigned, ov::ipc::eACK_MSG, 0, 1000));
            const auto next = Header(got[2]);
            if (c.thenStop) {
                EXPECT_EQ(next.msgType, static_cast<std::uint32_t>(ov::ipc::eRST_MSG));
            } else {
                EXPECT_EQ(next.msgType, static_cast<std::uint32_t>(ov::ipc::eREQ_MSG));
                EXPECT_EQ(next.msgId, 1001U);
                EXPECT_EQ(got[3], Datagram(701, kAssigned, ov::ipc::eACK_MSG, 0, 1001));
                EXPECT_EQ(client->Stop(), OV_S_OK);
                ASSERT_TRUE(raw.Recv());  // its reset
            }
        }
    }
    other->Stop();  // ends the other request's wait
    if (otherWait.joinable()) otherWait.join();
}

// Finished waits are reused: a reused one starts empty and waits for its own response.
TEST_F(ClientWire, ReusedWaiterNeverReturnsAnEarlierResponse) {
    Connect();
    IPC_MESSAGE response;
    const auto answerNext = [this](std::uint8_t value) {
        for (;;) {
            auto d = raw.Recv(3000ms);
            if (!d) return false;
            const auto h = Header(*d);
            if (h.msgType != ov::ipc::eREQ_MSG) continue;  // the client's acknowledgements
            raw.SendTo(client->BoundPort(),
                       Datagram(h.seqNum, 0, ov::ipc::eRSP_MSG, 0, h.msgId, {value}));
            return true;
        }
    };
    // Request `id`, answered with `value` from another thread while it waits.
    const auto askAnswered = [&](unsigned int id, std::uint8_t value) {
        std::thread answering([&] { EXPECT_TRUE(answerNext(value)); });
        const OV_STATUSCODE status =
            client->SendRequestAndWait(MakeMessage(IPC_MSG_REQUEST, id, {}), response, 2);
        answering.join();
        return status;
    };
    ASSERT_EQ(askAnswered(1100, 1), OV_S_OK);
    ASSERT_EQ(response.payloadLen, 1U);
    EXPECT_EQ(response.payload[0], 1);

    // Same identifier, no answer this time: nothing left over may complete it.
    EXPECT_EQ(client->SendRequestAndWait(MakeMessage(IPC_MSG_REQUEST, 1100, {}), response, 1),
              OV_E_TIMEOUT);
    bool requestSeen = false;
    while (auto d = raw.Recv(500ms))
        requestSeen = requestSeen || Header(*d).msgType == ov::ipc::eREQ_MSG;
    EXPECT_TRUE(requestSeen);

    ASSERT_EQ(askAnswered(1101, 3), OV_S_OK);
    EXPECT_EQ(response.messageId, 1101U);
    ASSERT_EQ(response.payloadLen, 1U);
    EXPECT_EQ(response.payload[0], 3);
}

// A server acknowledges each request before it handles it, one at a time. So a response that
// comes before the acknowledgement of the request now waiting, while an earlier request of the
// same identifier went unanswered, is the earlier one's late answer: it goes to the callback,
// and the waiting request gets its own.
TEST_F(ClientWire, LateResponseNeverReachesTheNextWaiterOfTheSameIdentifier) {
    Connect();
    // Skips the client's acknowledgements of earlier responses. On silence it returns a zeroed
    // header, so the script runs on to its end and the failure shows in the waiters' status.
    const auto nextRequest = [this] {
        for (;;) {
            auto d = raw.Recv(3000ms);
            if (!d) return ov::ipc::IPC_TRANSPORT_HDR{};
            if (Header(*d).msgType == ov::ipc::eREQ_MSG) return Header(*d);
        }
    };
    const auto ack = [this](const ov::ipc::IPC_TRANSPORT_HDR& h) {
        raw.SendTo(client->BoundPort(),
                   Datagram(h.seqNum, h.peerId, ov::ipc::eACK_MSG, 0, h.msgId));
    };
    const auto respond = [this](std::uint32_t msgId, std::uint8_t value) {
        raw.SendTo(client->BoundPort(), Datagram(500, 0, ov::ipc::eRSP_MSG, 0, msgId, {value}));
    };
    IPC_MESSAGE response;
    // Each pass uses its own identifier, so what the first leaves behind for 1000 cannot influence
    // the second with 1002.
    for (const bool earlierAnswered : {true, false}) {
        SCOPED_TRACE(earlierAnswered ? "the old answer comes late" : "the old answer never comes");
        const unsigned int id = earlierAnswered ? 1000 : 1002;
        std::thread server([&] {
            const ov::ipc::IPC_TRANSPORT_HDR first = nextRequest();
            ack(first);  // and then busy with it past the waiter's time-out
            // The second request appears after the first waiter has given up. In the late case the
            // bytes then go out as 1, acknowledgement, 2: the 1 precedes the acknowledgement and
            // belongs to the old request, the 2 follows it and belongs to the waiting one. In the
            // other case just the acknowledgement and the 2 are sent.
            const ov::ipc::IPC_TRANSPORT_HDR second = nextRequest();
            if (earlierAnswered) respond(id, 1);  // the first one's answer, finally
            ack(second);
            respond(id, 2);
        });
        EXPECT_EQ(client->SendRequestAndWait(MakeMessage(IPC_MSG_REQUEST, id, {}), response, 1),
                  OV_E_TIMEOUT);
        const OV_STATUSCODE status =
            client->SendRequestAndWait(MakeMessage(IPC_MSG_REQUEST, id, {}), response, 3);
        server.join();
        ASSERT_EQ(status, OV_S_OK);
        ASSERT_EQ(response.payloadLen, 1U);
        // The waiter must hold 2 in both passes. A 1 would mean it was completed by the earlier
        // request's answer.
        EXPECT_EQ(response.payload[0], 2);
        if (earlierAnswered) {
            auto late = events.Next(Event::Msg);
            ASSERT_TRUE(late);
            EXPECT_EQ(late->messageId, id);
            EXPECT_EQ(late->payload, Bytes{1});
        }
        // No further message may follow: the 2 was handed to its waiter and must not reach the
        // callback too.
        EXPECT_FALSE(events.Next(Event::Msg, 100ms));
    }
    // Nothing is owed any more: a response without its acknowledgement (lost) is taken.
    std::thread server([&] {
        // The request is left unacknowledged on purpose. The late answer for 1000 was settled in
        // the first pass, so this response is accepted without waiting for an acknowledgement.
        nextRequest();
        respond(1000, 3);
    });
    ASSERT_EQ(client->SendRequestAndWait(MakeMessage(IPC_MSG_REQUEST, 1000, {}), response, 3),
              OV_S_OK);
    server.join();
    EXPECT_EQ(response.payload[0], 3);
}

TEST_F(ClientWire, ZeroTimeoutReturnsAtOnce) {
    Connect();
    const IPC_MESSAGE m = MakeMessage(IPC_MSG_REQUEST, 7, {});
    IPC_MESSAGE out;
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(client->SendRequestAndWait(m, out, 0), OV_E_TIMEOUT);
    // Half a second is generous for slow machines but still separates an immediate return from a
    // wait of a second.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
    ASSERT_TRUE(raw.Recv());  // the request itself went out
}

TEST_F(ClientWire, SecondWaiterForTheSameIdentifierFailsAndLeavesTheFirst) {
    ovtest::LogCapture log;
    Connect();
    const IPC_MESSAGE m = MakeMessage(IPC_MSG_REQUEST, 1000, {1});
    auto first = std::async(std::launch::async, [&] {
        IPC_MESSAGE out;
        const OV_STATUSCODE s = client->SendRequestAndWait(m, out, 5);
        return std::make_pair(s, out.messageId);
    });
    auto req = raw.Recv();  // the first waiter's request is out: it waits now
    ASSERT_TRUE(req);
    IPC_MESSAGE out;
    // The second call fails because the identifier is taken, with an error different from a
    // time-out. Its failure must not remove the first waiter's entry, which the response sent
    // below proves.
    EXPECT_EQ(client->SendRequestAndWait(m, out, 5), OV_E_FAIL);
    ASSERT_TRUE(log.WaitFor("already waiting"));
    raw.SendTo(client->BoundPort(), Datagram(1, 0, ov::ipc::eRSP_MSG, 0, 1000, {3}));
    const auto [status, id] = first.get();
    EXPECT_EQ(status, OV_S_OK);
    EXPECT_EQ(id, 1000U);
}

// The link ends under waiting requests: each of them ends at once, well before its time-out.
TEST_F(ClientWire, ResetOrStopEndsEveryWaitingRequestAtOnce) {
    for (const bool byReset : {true, false}) {
        SCOPED_TRACE(byReset ? "reset from the server" : "stop by the owner");
        Connect();
        // Starts a waiter on its own thread and returns its status with the time it took. The
        // 10-second time-out is far above the 3 seconds allowed below, so a waiter that merely
        // timed out cannot pass.
        const auto wait = [this](unsigned int id) {
            return std::async(std::launch::async, [this, id] {
                IPC_MESSAGE out;
                const auto before = std::chrono::steady_clock::now();
                const OV_STATUSCODE s =
                    client->SendRequestAndWait(MakeMessage(IPC_MSG_REQUEST, id, {}), out, 10);
                return std::make_pair(s, std::chrono::steady_clock::now() - before);
            });
        };
        auto first = wait(1000);
        auto second = wait(1002);
        // Both requests must have been seen before the link ends. A waiter that started later
        // would find the link already down and fail with the same status without ever having
        // waited.
        for (int requests = 0; requests < 2;) {
            auto d = raw.Recv();
            ASSERT_TRUE(d);
            requests += Header(*d).msgType == ov::ipc::eREQ_MSG ? 1 : 0;
        }
        if (byReset) {
            raw.SendTo(client->BoundPort(), Datagram(40, 0, ov::ipc::eRST_MSG, 0, 0));
        } else {
            ASSERT_EQ(client->Stop(), OV_S_OK);
        }
        for (auto* f : {&first, &second}) {
            ASSERT_EQ(f->wait_for(3s), std::future_status::ready);
            const auto [status, took] = f->get();
            EXPECT_EQ(status, OV_E_INVALID_STATE);
            EXPECT_LT(took, 3s);
        }
        // The next pass connects with the same socket and client. A leftover reset would be read
        // as its identification request.
        while (raw.Recv(200ms)) {
        }  // the client's reset
        // Discards the disconnect report of the reset pass, which Connect() would otherwise take
        // for its own event. A stop reports nothing, so there this just waits out the 200 ms.
        events.Next(Event::State, 200ms);
    }
}

TEST_F(ClientWire, HeartbeatProbesASilentServerAndGivesUp) {
    Connect(1);
    // Unanswered: after min(1, 2) more seconds the client resets and reports.
    ExpectProbedThenGivenUp();
}

TEST_F(ClientWire, AnsweredHeartbeatsKeepTheLink) {
    Connect(1);
    for (int i = 0; i < 2; ++i) {
        auto hb = raw.Recv(3000ms);
        ASSERT_TRUE(hb);
        auto h = Header(*hb);
        // On the second round this also proves that the first answer counted: an ignored one would
        // have been followed by a reset instead of another probe.
        ASSERT_EQ(h.msgType, static_cast<std::uint32_t>(ov::ipc::eHEARTBEAT_MSG));
        raw.SendTo(client->BoundPort(),
                   Datagram(h.seqNum, h.peerId, ov::ipc::eHEARTBEAT_ACK, 0, 0));
    }
    EXPECT_FALSE(events.Next(Event::State, 10ms));
    bool connected = false;
    client->IsConnected(connected);
    EXPECT_TRUE(connected);
}

// A reset that comes before the answer is reported; an acceptance that still follows makes a
// link that the heartbeat watches like any other.
TEST_F(ClientWire, AcceptanceAfterAnEarlyResetIsWatchedByTheHeartbeat) {
    Request(1);
    raw.SendTo(client->BoundPort(), Datagram(910, 0, ov::ipc::eRST_MSG, 0, 0));
    auto e = events.Next(Event::State);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state, IPC_DISCONNECTED);
    raw.SendTo(client->BoundPort(), Datagram(911, 0, ov::ipc::eIDENTIFICATION_RSP, 0, 0,
                                             IdentRecord(kAssigned, kServerIdentity, 0)));
    e = events.Next(Event::State);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state, IPC_CONNECTED);
    EXPECT_TRUE(NextIs(raw, Datagram(911, kAssigned, ov::ipc::eACK_MSG, 0, 0)));
    // Watched: a silent server is probed and given up as any other.
    ExpectProbedThenGivenUp();
}

TEST_F(ClientWire, UnansweredIdentificationEndsAfterTheReplyWait) {
    Request(1);
    auto hb = raw.Recv(3000ms);  // probe with no peer identifier
    ASSERT_TRUE(hb);
    EXPECT_EQ(Header(*hb).msgType, static_cast<std::uint32_t>(ov::ipc::eHEARTBEAT_MSG));
    EXPECT_EQ(Header(*hb).peerId, 0);
    auto e = events.Next(Event::State, 3000ms);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state, IPC_DISCONNECTED);
    EXPECT_FALSE(raw.Recv(10ms));  // never connected: no reset
}

TEST(IpcClientCreate, NullCallbackFailsAndIsLogged) {
    ovtest::LogCapture log;
    // Starts as success, so the failure code below must have been written by the call.
    OV_STATUSCODE status = OV_S_OK;
    EXPECT_EQ(CIPCFactory::CreateIPCClient(kClientIdentity, nullptr, status, 65535), nullptr);
    EXPECT_EQ(status, OV_E_FAIL);
    auto r = log.WaitFor("ptrCallbackImpl is not set");
    ASSERT_TRUE(r);
    // The log entry names the constructor, so the missing callback is detected there, and the
    // factory turns the failed construction into a null result.
    EXPECT_EQ(r->function(), "CIPCClient::CIPCClient");
}
