#include <list>
#include <memory>

#include "capi/ipc_support.h"
#include "ovruntime/runtime_provider_service.h"

namespace {

// Holds the bridge ahead of the service base, so that it exists before the base's server can
// call the service.
struct BridgeHolder {
    explicit BridgeHolder(const ov_ipc_callbacks& callbacks) : bridge(callbacks) {}
    ov::capi::CallbackBridge bridge;
};

// The base with its IPC events handed to the C callbacks as they come: the C program (or the
// inline C++ base over it) dispatches them itself, so the hooks are never reached.
class ForwardingService final : private BridgeHolder, public CContextProviderServiceBase {
public:
    ForwardingService(IPC_IDENTITY identity, std::uint32_t type,
                      const std::list<IPC_IDENTITY>& peers, std::uint32_t port,
                      OV_STATUSCODE& status, std::uint32_t keepalive,
                      const ov_ipc_callbacks& callbacks)
        : BridgeHolder(callbacks),
          CContextProviderServiceBase(identity, static_cast<OVRuntime::CONTEXT_PROVIDER_TYPE>(type),
                                      peers, port, status, keepalive) {}
    ~ForwardingService() override { StopServing(); }
    ForwardingService(const ForwardingService&) = delete;
    ForwardingService& operator=(const ForwardingService&) = delete;

    CIPCServer* Server() const { return static_cast<CIPCServer*>(GetServer()); }
    OV_STATUSCODE Stop() { return StopServing(); }

private:
    void OnPeerStateChanged(IPC_IDENTITY peer, unsigned short peerId,
                            IPC_CONN_STATE state) override {
        bridge.OnPeerStateChanged(peer, peerId, state);
    }
    void OnMsgRecv(const IPC_MESSAGE& message, IPC_IDENTITY peer, unsigned short peerId) override {
        bridge.OnMsgRecv(message, peer, peerId);
    }
    void OnAckMsgRecv(unsigned int messageId) override { bridge.OnAckMsgRecv(messageId); }
    void OnStartRequest() override {}
    void OnPeerDone(IPC_IDENTITY, unsigned short) override {}
    void OnServiceMsgRecv(const IPC_MESSAGE&, IPC_IDENTITY, unsigned short) override {}
};

}  // namespace

// The server view is lent to the program; it is cleared before the server goes.
struct ov_provider_service {
    ov_provider_service() : view(ov_ipc_callbacks{}) { view.lent = true; }
    ov_ipc_server view;
    std::unique_ptr<ForwardingService> service;
};

extern "C" {

std::int32_t OV_CALL ov_provider_service_create(std::int32_t identity, std::uint32_t type,
                                                const std::int32_t* peers, std::size_t peer_count,
                                                std::uint32_t port, std::uint32_t keepalive_seconds,
                                                const ov_ipc_callbacks* callbacks,
                                                ov_provider_service** service) {
    if (callbacks == nullptr || service == nullptr || (peers == nullptr && peer_count != 0))
        return OV_E_INVALID_PARAMETER;
    *service = nullptr;
    return ov::capi::Guarded([&] {
        std::list<IPC_IDENTITY> allowed;
        for (std::size_t i = 0; i < peer_count; ++i)
            allowed.push_back(static_cast<IPC_IDENTITY>(peers[i]));
        auto handle = std::make_unique<ov_provider_service>();
        OV_STATUSCODE status = OV_E_FAIL;
        handle->service =
            std::make_unique<ForwardingService>(static_cast<IPC_IDENTITY>(identity), type, allowed,
                                                port, status, keepalive_seconds, *callbacks);
        if (status != OV_S_OK) return static_cast<std::int32_t>(status);
        handle->view.ipc = handle->service->Server();
        *service = handle.release();
        return static_cast<std::int32_t>(OV_S_OK);
    });
}

std::int32_t OV_CALL ov_provider_service_peers_connected(const ov_provider_service* service,
                                                         std::int32_t* connected) {
    if (service == nullptr || connected == nullptr) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        *connected = service->service->ArePeersConnected() ? 1 : 0;
        return static_cast<std::int32_t>(OV_S_OK);
    });
}

std::int32_t OV_CALL ov_provider_service_port(const ov_provider_service* service,
                                              std::uint32_t* port) {
    if (service == nullptr || port == nullptr) return OV_E_INVALID_PARAMETER;
    *port = service->service->GetPort();
    return OV_S_OK;
}

std::int32_t OV_CALL ov_provider_service_server(ov_provider_service* service,
                                                ov_ipc_server** server) {
    if (service == nullptr || server == nullptr) return OV_E_INVALID_PARAMETER;
    *server = nullptr;
    if (service->view.ipc == nullptr) return OV_E_INVALID_STATE;
    *server = &service->view;
    return OV_S_OK;
}

std::int32_t OV_CALL ov_provider_service_stop(ov_provider_service* service) {
    if (service == nullptr) return OV_E_INVALID_PARAMETER;
    service->view.ipc = nullptr;
    return ov::capi::Guarded([&] { return service->service->Stop(); });
}

void OV_CALL ov_provider_service_destroy(ov_provider_service* service) {
    if (service != nullptr) service->view.ipc = nullptr;
    delete service;
}

}  // extern "C"
