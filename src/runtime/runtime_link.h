#pragma once
// One link of the runtime client to the service: the IPC client and the callback it reports
// to. Every IPC client gets a relay of its own so that the runtime client can tell which
// link a callback comes from: a stopped link may still report (the service answers our
// reset with one of its own), and that must never stop the link that replaced it.
#include <atomic>
#include <memory>

#include "ovruntime/ipc.h"
#include "ovruntime/runtime.h"
#include "platform/foundation/thread_local.h"

namespace ov::runtime {

class RuntimeLink final : public IIPCCallback {
public:
    // Link state changes go to `owner`; the other events to `callbacks`, the runtime client.
    RuntimeLink(OVRuntime::OrvantaRuntime::Core& owner, IIPCCallback& callbacks)
        : m_owner(owner), m_callbacks(callbacks) {}
    // Destroys the IPC client, which joins its receiver thread: never run on that thread.
    ~RuntimeLink() override;
    RuntimeLink(const RuntimeLink&) = delete;
    RuntimeLink& operator=(const RuntimeLink&) = delete;

    // Creates the IPC client of identity 3 on a port chosen by the system.
    OV_STATUSCODE CreateClient();
    CIPCClient* Client() const { return m_client.get(); }
    // Whether the client's answers come from the socket that answered its identification.
    bool AnswersFromIdentifiedServer() const;

    // After this no callback of the link reaches the runtime client.
    void Detach() { m_detached.store(true); }
    // The caller runs inside one of this link's callbacks, on its receiver thread.
    bool OnOwnReceiverThread() const { return sm_callbackLink == this; }

    // The runtime client's chain of stopped links that wait to be destroyed.
    void SetNextDead(std::shared_ptr<RuntimeLink> next) { m_nextDead = std::move(next); }
    std::shared_ptr<RuntimeLink> TakeNextDead() { return std::move(m_nextDead); }

    void OnPeerStateChanged(IPC_IDENTITY peer, unsigned short peerId,
                            IPC_CONN_STATE state) override;
    void OnMsgRecv(const IPC_MESSAGE& message, IPC_IDENTITY peer, unsigned short peerId) override;
    void OnAckMsgRecv(unsigned int messageId) override;

private:
    class CallbackScope;

    OVRuntime::OrvantaRuntime::Core& m_owner;
    IIPCCallback& m_callbacks;
    std::unique_ptr<CIPCClient> m_client;
    std::atomic<bool> m_detached{false};
    std::shared_ptr<RuntimeLink> m_nextDead;
    OV_THREAD_LOCAL_NODEBUG static thread_local const RuntimeLink* sm_callbackLink;
};

}  // namespace ov::runtime
