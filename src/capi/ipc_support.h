#pragma once
// The IPC handles of the C interface: each owns its C++ object and the callback object that
// forwards its events to the C callbacks.
#include <cstdint>
#include <memory>

#include "capi/capi_support.h"
#include "ovruntime/ipc.h"

namespace ov::capi {

class CallbackBridge final : public IIPCCallback {
public:
    explicit CallbackBridge(const ov_ipc_callbacks& callbacks) : m_callbacks(callbacks) {}

    void OnPeerStateChanged(IPC_IDENTITY peer, unsigned short peerId,
                            IPC_CONN_STATE state) override;
    void OnMsgRecv(const IPC_MESSAGE& message, IPC_IDENTITY peer, unsigned short peerId) override;
    void OnAckMsgRecv(unsigned int messageId) override;

private:
    ov_ipc_callbacks m_callbacks;
};

// The C++ message for a C one, with a copy of its payload; false (and `out` untouched) when the
// C message is unusable (its payload longer than OV_IPC_MAX_PAYLOAD among them).
bool ToMessage(const ov_ipc_message* in, IPC_MESSAGE& out);

// Inside the error boundary: what `send(message)` returns for `in` made a C++ message (see
// ToMessage), or OV_E_INVALID_PARAMETER for an unusable one.
template <typename Send>
std::int32_t SendConverted(const ov_ipc_message* in, Send send) {
    return Guarded([&] {
        IPC_MESSAGE message;
        if (!ToMessage(in, message)) return static_cast<std::int32_t>(OV_E_INVALID_PARAMETER);
        return static_cast<std::int32_t>(send(message));
    });
}

// The create functions of both handles: a new `Handle` for `callbacks` in `*out` whose `owner`
// (a CIPCServer or CIPCClient of `identity` on `port`) started well, or the owner's status.
template <typename Handle, typename Owner>
std::int32_t CreateHandle(std::int32_t identity, std::uint16_t port,
                          const ov_ipc_callbacks* callbacks, Handle** out,
                          std::unique_ptr<Owner> Handle::*owner) {
    if (callbacks == nullptr || callbacks->struct_size < sizeof(ov_ipc_callbacks) || out == nullptr)
        return OV_E_INVALID_PARAMETER;
    *out = nullptr;
    return Guarded([&] {
        auto handle = std::make_unique<Handle>(*callbacks);
        OV_STATUSCODE status = OV_E_FAIL;
        (*handle).*owner = std::make_unique<Owner>(static_cast<IPC_IDENTITY>(identity),
                                                   &handle->bridge, status, port);
        if (status != OV_S_OK) return static_cast<std::int32_t>(status);
        *out = handle.release();
        return static_cast<std::int32_t>(OV_S_OK);
    });
}

}  // namespace ov::capi

// The bridge is declared first so that it outlives the object whose receiver thread calls it.
// `ipc` is the server the functions act on: the handle's own, or one it only lends (a context
// provider service's, whose callbacks are the service's; null once that server is gone).
struct ov_ipc_server {
    explicit ov_ipc_server(const ov_ipc_callbacks& callbacks) : bridge(callbacks) {}
    ov::capi::CallbackBridge bridge;
    std::unique_ptr<CIPCServer> server;
    CIPCServer* ipc = nullptr;
    bool lent = false;  // a service's: freed with it, never by ov_ipc_server_destroy
};

struct ov_ipc_client {
    explicit ov_ipc_client(const ov_ipc_callbacks& callbacks) : bridge(callbacks) {}
    ov::capi::CallbackBridge bridge;
    std::unique_ptr<CIPCClient> client;
};
