#include <algorithm>

#include "capi/ipc_support.h"
#include "ipc/transport_msg.h"

static_assert(OV_IPC_MAX_PAYLOAD == ov::ipc::kMaxPayload);

namespace ov::capi {

void CallbackBridge::OnPeerStateChanged(IPC_IDENTITY peer, unsigned short peerId,
                                        IPC_CONN_STATE state) {
    if (m_callbacks.on_peer_state != nullptr)
        m_callbacks.on_peer_state(m_callbacks.context, peer, peerId, state);
}

void CallbackBridge::OnMsgRecv(const IPC_MESSAGE& message, IPC_IDENTITY peer,
                               unsigned short peerId) {
    if (m_callbacks.on_message == nullptr) return;
    // The view borrows the payload of the C++ message, so a callback that needs the bytes later
    // must copy them.
    const ov_ipc_message view{message.type, message.messageId, message.notifyMask, message.payload,
                              message.payloadLen};
    m_callbacks.on_message(m_callbacks.context, &view, peer, peerId);
}

void CallbackBridge::OnAckMsgRecv(unsigned int messageId) {
    if (m_callbacks.on_ack != nullptr) m_callbacks.on_ack(m_callbacks.context, messageId);
}

bool ToMessage(const ov_ipc_message* in, IPC_MESSAGE& out) {
    if (in == nullptr || (in->payload == nullptr && in->payload_len != 0)) return false;
    // Checked before anything is copied: a length no datagram carries is a caller's mistake,
    // and the buffer behind it is surely shorter.
    if (in->payload_len > OV_IPC_MAX_PAYLOAD) return false;
    IPC_MESSAGE message;
    message.type = static_cast<IPC_MESSAGE_TYPE>(in->type);
    message.messageId = in->message_id;
    message.notifyMask = in->notify_mask;
    if (in->payload_len != 0) {
        message.payload = new unsigned char[in->payload_len];
        std::copy_n(in->payload, in->payload_len, message.payload);
        message.payloadLen = in->payload_len;
    }
    out = std::move(message);
    return true;
}

}  // namespace ov::capi
