#include "runtime/runtime_link.h"

#include <new>

#include "runtime/runtime_core.h"

namespace ov::runtime {

OV_THREAD_LOCAL_NODEBUG thread_local const RuntimeLink* RuntimeLink::sm_callbackLink = nullptr;

// Marks the current thread as running a callback of one link for the scope's duration.
class RuntimeLink::CallbackScope {
public:
    explicit CallbackScope(const RuntimeLink* link) : m_previous(sm_callbackLink) {
        sm_callbackLink = link;
    }
    ~CallbackScope() { sm_callbackLink = m_previous; }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

private:
    const RuntimeLink* m_previous;
};

OV_STATUSCODE RuntimeLink::CreateClient() {
    OV_STATUSCODE status = OV_E_FAIL;
    auto* client = new (std::nothrow) CIPCClient(IPC_IDENTITY_RUNTIME_CLIENT, this, status, 65535);
    if (client == nullptr) return OV_E_FAIL;
    if (status != OV_S_OK) {
        delete client;
        return status;
    }
    m_client = client;
    return OV_S_OK;
}

void RuntimeLink::OnPeerStateChanged(IPC_IDENTITY peer, unsigned short peerId,
                                     IPC_CONN_STATE state) {
    if (m_detached.load()) return;
    CallbackScope scope(this);
    static_cast<void>(peerId);
    m_owner.onLinkStateChanged(this, peer, state);
}

void RuntimeLink::OnMsgRecv(const IPC_MESSAGE& message, IPC_IDENTITY peer, unsigned short peerId) {
    if (m_detached.load()) return;
    CallbackScope scope(this);
    m_callbacks.OnMsgRecv(message, peer, peerId);
}

void RuntimeLink::OnAckMsgRecv(unsigned int messageId) {
    if (m_detached.load()) return;
    CallbackScope scope(this);
    m_callbacks.OnAckMsgRecv(messageId);
}

}  // namespace ov::runtime
