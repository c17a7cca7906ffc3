// What an IPC object's own callbacks may do with it: destroy it (the teardown finishes on its
// receiver thread once the callback returns; no abort, no hang, no later callback) and stop it.
// A wait for a response there is refused (end_to_end_test).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "ipc_test_util.h"

using namespace ipctest;

namespace {

constexpr auto kService = static_cast<IPC_IDENTITY>(62);

// Runs `onMessage` inside OnMsgRecv and counts every callback, so that one after the owner's
// end shows.
class Hooked : public IIPCCallback {
public:
    void SetHook(std::function<void()> hook) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_onMessage = std::move(hook);
    }
    std::atomic<int> messages{0};
    std::atomic<int> states{0};
    std::atomic<int> done{0};

    void OnPeerStateChanged(IPC_IDENTITY, unsigned short, IPC_CONN_STATE) override { ++states; }
    void OnMsgRecv(const IPC_MESSAGE&, IPC_IDENTITY, unsigned short) override {
        std::function<void()> hook;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            hook = m_onMessage;
        }
        if (++messages == 1 && hook) hook();
        ++done;
    }
    void OnAckMsgRecv(unsigned int) override {}

private:
    std::mutex m_mutex;
    std::function<void()> m_onMessage;
};

IPC_MESSAGE Notification(unsigned int id) {
    IPC_MESSAGE m = MakeMessage(IPC_MSG_NOTIFICATION, id, {2});
    m.notifyMask = 1;
    return m;
}

using Pair = Link<Hooked>;

TEST(IpcCallbackTeardown, AServerDestroyedFromItsCallbackEndsOnceTheCallbackReturns) {
    Pair p(kService);
    const unsigned short port = p.server->BoundPort();
    p.serverSide.SetHook([&] { p.server.reset(); });
    ASSERT_EQ(p.client->SendRequest(MakeMessage(IPC_MSG_REQUEST, 5, {1})), OV_S_OK);
    ASSERT_TRUE(WaitUntil([&] { return p.serverSide.done.load() == 1; }));
    EXPECT_EQ(p.server, nullptr);
    // The port is free again once the thread has finished the teardown.
    OV_STATUSCODE status = OV_E_FAIL;
    std::unique_ptr<CIPCServer> again;
    ASSERT_TRUE(WaitUntil([&] {
        again = std::make_unique<CIPCServer>(kService, &p.serverSide, status, port);
        return status == OV_S_OK;
    }));
    EXPECT_EQ(p.serverSide.states.load(), 1) << "no callback once the server was destroyed";
}

TEST(IpcCallbackTeardown, AClientDestroyedFromItsCallbackEndsOnceTheCallbackReturns) {
    Pair p(kService);
    std::atomic<int> destroyed{0};
    p.clientEvents.SetHook([&](const IPC_MESSAGE&, IPC_IDENTITY, unsigned short) {
        if (destroyed.load() != 0) return;
        p.client.reset();
        ++destroyed;
    });
    unsigned char sent = 0;
    ASSERT_EQ(p.server->SendNotification(Notification(6), sent), OV_S_OK);
    ASSERT_EQ(sent, 1);
    ASSERT_TRUE(WaitUntil([&] { return destroyed.load() == 1; }));
    EXPECT_EQ(p.client, nullptr);
}

TEST(IpcCallbackTeardown, StopFromTheObjectsOwnCallbackIsCarriedOut) {
    Pair p(kService);
    std::atomic<int> stopped{0};
    OV_STATUSCODE serverStop = OV_E_FAIL;
    p.serverSide.SetHook([&] {
        serverStop = p.server->Stop();
        ++stopped;
    });
    ASSERT_EQ(p.client->SendRequest(MakeMessage(IPC_MSG_REQUEST, 7, {3})), OV_S_OK);
    ASSERT_TRUE(WaitUntil([&] { return stopped.load() == 1; }));
    EXPECT_EQ(serverStop, OV_S_OK);
    std::list<std::pair<IPC_IDENTITY, unsigned short>> peers;
    EXPECT_EQ(p.server->GetConnectedPeers(peers), OV_S_OK);
    EXPECT_TRUE(peers.empty());
}

}  // namespace
