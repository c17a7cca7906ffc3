#include "runtime/runtime_link.h"

#include <new>

#include "ipc/client_core.h"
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

RuntimeLink::~RuntimeLink() = default;

OV_STATUSCODE RuntimeLink::CreateClient() {
    OV_STATUSCODE status = OV_E_FAIL;
    std::unique_ptr<ov::ipc::ClientCore> client(new (std::nothrow) ov::ipc::ClientCore(
        ov::ipc::ClientOptions{IPC_IDENTITY_RUNTIME_CLIENT, this, 65535, true}, status));
    if (client == nullptr) return OV_E_FAIL;
    if (status != OV_S_OK) return status;
    m_client = std::move(client);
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
