// SendRequestAndWait's own path: a zero timeout against a real server, and the order of one
// thread's datagrams when a waited request leaves from the calling thread.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "ipc_test_util.h"

using namespace ipctest;

namespace {

constexpr auto kService = static_cast<IPC_IDENTITY>(61);

class IpcRequestWait : public ::testing::Test {
protected:
    // A library client linked to `raw`, which plays the server and answers the identification
    // with `assigned`. A failure on the way is reported, and the test checks HasFailure.
    CIPCClient& LinkedClient(std::uint16_t assigned) {
        OV_STATUSCODE status = OV_E_FAIL;
        m_client = std::make_unique<CIPCClient>(kUser, &events, status, 65535);
        EXPECT_EQ(status, OV_S_OK);
        EXPECT_TRUE(LinkToRaw(*m_client, events, raw, kService, assigned));
        return *m_client;
    }

    Recorder events;
    RawPeer raw;

private:
    std::unique_ptr<CIPCClient> m_client;
};

TEST_F(IpcRequestWait, ZeroTimeoutNeverSucceedsAndEveryAnswerComesThroughTheCallback) {
    Link<> link(kService);
    ASSERT_FALSE(HasFailure());

    // One message identifier throughout, as a runtime caller uses: each answer is owed to a
    // wait that has already ended, whichever request of that identifier waits when it comes.
    constexpr int kRuns = 200;
    const IPC_MESSAGE request = MakeMessage(IPC_MSG_REQUEST, 77, {1, 2, 3});
    int successes = 0;
    int answers = 0;
    for (int i = 0; i < kRuns; ++i) {
        IPC_MESSAGE response;
        const OV_STATUSCODE s = link.client->SendRequestAndWait(request, response, 0);
        EXPECT_EQ(s, OV_E_TIMEOUT);
        successes += s == OV_S_OK ? 1 : 0;
        // No answer is lost to a wait that gave up: it reaches OnMsgRecv. Taken before the next
        // request, so that no burst overruns the socket's buffer (loopback drops then).
        if (auto e = link.clientEvents.Next(Event::Msg)) {
            EXPECT_EQ(e->type, IPC_MSG_RESPONSE);
            EXPECT_EQ(e->messageId, 77U);
            ++answers;
        }
    }
    EXPECT_EQ(successes, 0);
    EXPECT_EQ(answers, kRuns);
    EXPECT_FALSE(link.clientEvents.Next(Event::Msg, 100ms));  // and each once
}

// A raw server that answers every waited request: the requests a thread sends, queued or from
// the waiting thread itself, arrive in the order the thread sent them.
TEST_F(IpcRequestWait, QueuedDatagramsOfAThreadLeaveBeforeItsWaitedRequest) {
    CIPCClient& client = LinkedClient(0x0102);
    ASSERT_FALSE(HasFailure());

    constexpr unsigned int kRounds = 100;
    constexpr unsigned int kQueuedPerRound = 3;
    std::vector<std::uint32_t> arrived;
    std::thread server([&] {
        while (arrived.size() < kRounds * (kQueuedPerRound + 1)) {
            auto d = raw.Recv(5000ms);
            if (!d) return;
            const auto h = Header(*d);
            if (h.msgType != ov::ipc::eREQ_MSG) continue;
            arrived.push_back(h.msgId);
            // Every fourth identifier is the waited one.
            if (h.msgId % (kQueuedPerRound + 1) == kQueuedPerRound) {
                raw.SendTo(client.BoundPort(),
                           Datagram(h.seqNum, 0, ov::ipc::eRSP_MSG, 0, h.msgId, {}));
            }
        }
    });
    unsigned int id = 0;
    for (unsigned int round = 0; round < kRounds; ++round) {
        for (unsigned int q = 0; q < kQueuedPerRound; ++q) {
            ASSERT_EQ(client.SendRequest(MakeMessage(IPC_MSG_REQUEST, id++, {9})), OV_S_OK);
        }
        IPC_MESSAGE response;
        ASSERT_EQ(client.SendRequestAndWait(MakeMessage(IPC_MSG_REQUEST, id++, {8}), response, 5),
                  OV_S_OK);
        EXPECT_EQ(response.messageId, id - 1);
    }
    server.join();
    ASSERT_EQ(arrived.size(), kRounds * (kQueuedPerRound + 1));
    for (std::size_t i = 0; i < arrived.size(); ++i) ASSERT_EQ(arrived[i], i) << "at " << i;
}

// While a request waits, the server acknowledges it, sends a notification, then the response:
// the notification reaches OnMsgRecv on the receiver thread before the waiting call returns, as
// the acknowledgement reaches OnAckMsgRecv there, and the client acknowledges the response.
TEST_F(IpcRequestWait, DatagramsBeforeTheResponseKeepTheirCallbacksAndTheirOrder) {
    CIPCClient& client = LinkedClient(0x0103);
    ASSERT_FALSE(HasFailure());

    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> notes{0};
    std::atomic<bool> onCallerThread{false};
    events.SetHook([&](const IPC_MESSAGE& m, IPC_IDENTITY, unsigned short) {
        if (std::this_thread::get_id() == caller) onCallerThread = true;
        if (m.type == IPC_MSG_NOTIFICATION) ++notes;
    });
    constexpr int kRounds = 50;
    std::vector<std::uint32_t> responseAcks;
    std::thread server([&] {
        for (int answered = 0; answered < kRounds;) {
            auto d = raw.Recv(5000ms);
            if (!d) return;
            const auto h = Header(*d);
            if (h.msgType == ov::ipc::eACK_MSG) {
                responseAcks.push_back(h.msgId);
                continue;
            }
            if (h.msgType != ov::ipc::eREQ_MSG) continue;
            ++answered;
            raw.SendTo(client.BoundPort(), Datagram(h.seqNum, 0, ov::ipc::eACK_MSG, 0, h.msgId));
            raw.SendTo(client.BoundPort(), Datagram(7000, 0, ov::ipc::eNOTIFY_MSG, 1, 5, {1}));
            raw.SendTo(client.BoundPort(),
                       Datagram(h.seqNum, 0, ov::ipc::eRSP_MSG, 0, h.msgId, {2}));
        }
        // The last response's acknowledgement.
        while (responseAcks.size() < kRounds) {
            auto d = raw.Recv(5000ms);
            if (!d) return;
            if (Header(*d).msgType == ov::ipc::eACK_MSG) responseAcks.push_back(Header(*d).msgId);
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        IPC_MESSAGE response;
        ASSERT_EQ(client.SendRequestAndWait(MakeMessage(IPC_MSG_REQUEST, 300, {}), response, 5),
                  OV_S_OK);
        ASSERT_EQ(response.payloadLen, 1U);
        EXPECT_EQ(response.payload[0], 2);
        EXPECT_EQ(notes.load(), round + 1) << "the notification came first";
    }
    server.join();
    EXPECT_FALSE(onCallerThread.load());
    EXPECT_EQ(responseAcks, std::vector<std::uint32_t>(kRounds, 300));
    // Every acknowledgement of a request was reported, on the receiver thread.
    EXPECT_TRUE(WaitUntil([&] { return events.Count(Event::Ack) == kRounds; }));
}

}  // namespace
