// A context provider service derived from the public base, with a real client: each hook, an
// answer sent through the base's server, the port retry and the stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "ovruntime/runtime_provider_service.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kProvider = static_cast<IPC_IDENTITY>(62);
constexpr auto kModule = static_cast<IPC_IDENTITY>(7);

struct Hook {
    enum Kind { Start, Done, Other } kind = Start;
    IPC_IDENTITY peer{};
    unsigned int messageId = 0;
};

// Both callback kinds do nothing here; the hooks are what is looked at.
class Quiet : public IIPCCallback {
public:
    void OnPeerStateChanged(IPC_IDENTITY, unsigned short, IPC_CONN_STATE state) override {
        if (state == IPC_CONNECTED) connected = true;
    }
    void OnMsgRecv(const IPC_MESSAGE&, IPC_IDENTITY, unsigned short) override {}
    void OnAckMsgRecv(unsigned int) override {}
    std::atomic<bool> connected{false};
};

class Service final : public CContextProviderServiceBase {
public:
    Service(unsigned int port, OV_STATUSCODE& status)
        : CContextProviderServiceBase(kProvider, static_cast<OVRuntime::CONTEXT_PROVIDER_TYPE>(12),
                                      {kModule}, port, status, 0) {}
    ~Service() override { StopServing(); }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    using CContextProviderServiceBase::GetProviderType;
    using CContextProviderServiceBase::GetServer;
    using CContextProviderServiceBase::StopServing;

    std::optional<Hook> Next() {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_cv.wait_for(lock, 3s, [&] { return !m_hooks.empty(); })) return std::nullopt;
        Hook h = m_hooks.front();
        m_hooks.pop_front();
        return h;
    }

private:
    void OnStartRequest() override { push({Hook::Start, {}, 0}); }
    void OnPeerDone(IPC_IDENTITY peer, unsigned short) override { push({Hook::Done, peer, 0}); }
    // Answers from the hook through the base's server.
    void OnServiceMsgRecv(const IPC_MESSAGE& m, IPC_IDENTITY peer, unsigned short peerId) override {
        IPC_MESSAGE r;
        r.type = IPC_MSG_RESPONSE;
        r.messageId = m.messageId;
        GetServer()->SendResponse(r, peerId);
        push({Hook::Other, peer, m.messageId});
    }
    void push(Hook h) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_hooks.push_back(h);
        }
        m_cv.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Hook> m_hooks;
};

IPC_MESSAGE Request(unsigned int id) {
    IPC_MESSAGE m;
    m.type = IPC_MSG_REQUEST;
    m.messageId = id;
    return m;
}

TEST(PublicProviderService, HooksAnswerAndStop) {
    OV_STATUSCODE status = OV_E_FAIL;
    Service service(0, status);
    ASSERT_EQ(status, OV_S_OK);
    ASSERT_NE(service.GetPort(), 0U);
    EXPECT_EQ(service.GetProviderType(), static_cast<OVRuntime::CONTEXT_PROVIDER_TYPE>(12));
    EXPECT_FALSE(service.ArePeersConnected());

    Quiet events;
    CIPCClient client(kModule, &events, status, 65535);
    ASSERT_EQ(status, OV_S_OK);
    ASSERT_EQ(client.ConnectAsync(kProvider, -1, 0, static_cast<unsigned short>(service.GetPort())),
              OV_S_OK);
    for (int i = 0; i < 300 && !(events.connected && service.ArePeersConnected()); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(events.connected);
    ASSERT_TRUE(service.ArePeersConnected());

    ASSERT_EQ(client.SendRequest(Request(2000)), OV_S_OK);
    auto h = service.Next();
    ASSERT_TRUE(h && h->kind == Hook::Start);
    IPC_MESSAGE rsp;
    ASSERT_EQ(client.SendRequestAndWait(Request(77), rsp, 3), OV_S_OK);
    EXPECT_EQ(rsp.messageId, 77U);
    h = service.Next();
    ASSERT_TRUE(h && h->kind == Hook::Other && h->messageId == 77 && h->peer == kModule);
    ASSERT_EQ(client.SendRequest(Request(2001)), OV_S_OK);
    h = service.Next();
    ASSERT_TRUE(h && h->kind == Hook::Done && h->peer == kModule);
    ASSERT_EQ(client.Stop(), OV_S_OK);
    h = service.Next();
    ASSERT_TRUE(h && h->kind == Hook::Done) << "a peer's going ends it too";

    EXPECT_EQ(service.StopServing(), OV_S_OK);
    EXPECT_EQ(service.GetServer(), nullptr);
    EXPECT_EQ(service.GetPort(), 0U);
    EXPECT_EQ(service.StopServing(), OV_E_INVALID_STATE);
    EXPECT_FALSE(service.ArePeersConnected());
}

TEST(PublicProviderService, MovesOnFromATakenPort) {
    Quiet events;
    OV_STATUSCODE status = OV_E_FAIL;
    CIPCServer squatter(static_cast<IPC_IDENTITY>(63), &events, status, 0);
    ASSERT_EQ(status, OV_S_OK);
    const unsigned int taken = squatter.BoundPort();
    if (taken > 65534 - 50) GTEST_SKIP() << "no room above the port the system gave";
    Service service(taken, status);
    ASSERT_EQ(status, OV_S_OK);
    const std::set<unsigned int> retries{taken + 5, taken + 15, taken + 30, taken + 50};
    EXPECT_EQ(retries.count(service.GetPort()), 1U) << service.GetPort();

    Service refused(70000, status);
    EXPECT_EQ(status, OV_E_INVALID_PARAMETER);
    EXPECT_EQ(refused.GetServer(), nullptr);
}

}  // namespace
