/*
 * Relays the reports of one IPC client to the runtime client. CreateClient makes the client with
 * this link as its callback; a report is dropped once the link is detached, and otherwise runs
 * inside a scope that records the link in a thread-local pointer. Core::stopLink reads that
 * pointer through OnOwnReceiverThread to decide whether it may destroy the link on the current
 * thread.
 */
#include "runtime/runtime_link.h"

#include "ipc/core_options.h"
#include "runtime/runtime_core.h"

namespace ov::runtime {

OV_THREAD_LOCAL_NODEBUG thread_local const RuntimeLink* RuntimeLink::sm_callbackLink = nullptr;

// Marks the current thread as running a callback of one link for the scope's duration.
class RuntimeLink::CallbackScope {
public:
    explicit CallbackScope(const RuntimeLink* link) : m_previous(sm_callbackLink) {
        sm_callbackLink = link;
    }
    // Restores the earlier value rather than null, so a nested scope hands the mark back to the
    // outer one.
    ~CallbackScope() { sm_callbackLink = m_previous; }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

private:
    const RuntimeLink* m_previous;
};

RuntimeLink::~RuntimeLink() = default;

OV_STATUSCODE RuntimeLink::CreateClient() {
    OV_STATUSCODE status = OV_E_FAIL;
    m_client = ov::ipc::ClientMaker::Make(
        ov::ipc::ClientOptions{IPC_IDENTITY_RUNTIME_CLIENT, this, 65535, true}, status);
    return status;
}

bool RuntimeLink::AnswersFromIdentifiedServer() const {
    return m_client && ov::ipc::ClientMaker::AnswersFromIdentifiedServer(*m_client);
}

void RuntimeLink::OnPeerStateChanged(IPC_IDENTITY peer, unsigned short peerId,
                                     IPC_CONN_STATE state) {
    if (m_detached.load()) return;
    CallbackScope scope(this);
    static_cast<void>(peerId);
    // A lost connection makes the owner stop this very link inside the call. The scope must be set
    // before it: otherwise stopLink would destroy the link here, and the receiver thread would
    // join itself.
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
