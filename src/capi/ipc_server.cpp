#include <list>
#include <utility>

#include "capi/ipc_support.h"

using ov::capi::Guarded;

namespace {

// A request or a response (`send`) of the handle's server to one peer.
std::int32_t SendToPeer(ov_ipc_server* server, const ov_ipc_message* message, std::uint16_t peerId,
                        OV_STATUSCODE (CIPCServer::*send)(const IPC_MESSAGE&, unsigned short)) {
    if (server == nullptr) return OV_E_INVALID_PARAMETER;
    if (server->ipc == nullptr) return OV_E_INVALID_STATE;
    return ov::capi::SendConverted(message, [&](const IPC_MESSAGE& converted) {
        return (server->ipc->*send)(converted, peerId);
    });
}

}  // namespace

extern "C" {

std::int32_t OV_CALL ov_ipc_server_create(std::int32_t identity, std::uint16_t port,
                                          const ov_ipc_callbacks* callbacks,
                                          ov_ipc_server** server) {
    const std::int32_t status =
        ov::capi::CreateHandle(identity, port, callbacks, server, &ov_ipc_server::server);
    if (status == OV_S_OK) (*server)->ipc = (*server)->server.get();
    return status;
}

std::int32_t OV_CALL ov_ipc_server_port(const ov_ipc_server* server, std::uint16_t* port) {
    if (server == nullptr || port == nullptr) return OV_E_INVALID_PARAMETER;
    *port = server->ipc != nullptr ? server->ipc->BoundPort() : 0;
    return OV_S_OK;
}

std::int32_t OV_CALL ov_ipc_server_start(ov_ipc_server* server, const ov_ipc_peer_rule* rules,
                                         std::size_t rule_count, std::uint32_t keepalive_seconds) {
    if (server == nullptr || (rules == nullptr && rule_count != 0) ||
        rule_count > OV_IPC_MAX_PEER_RULES)
        return OV_E_INVALID_PARAMETER;
    if (server->ipc == nullptr) return OV_E_INVALID_STATE;
    return Guarded([&] {
        std::list<std::pair<IPC_IDENTITY, bool>> allowed;
        for (std::size_t i = 0; i < rule_count; ++i)
            allowed.emplace_back(static_cast<IPC_IDENTITY>(rules[i].identity),
                                 rules[i].allow_many != 0);
        return static_cast<std::int32_t>(server->ipc->Start(allowed, keepalive_seconds));
    });
}

std::int32_t OV_CALL ov_ipc_server_send_request(ov_ipc_server* server,
                                                const ov_ipc_message* request,
                                                std::uint16_t peer_id) {
    return SendToPeer(server, request, peer_id, &CIPCServer::SendRequest);
}

std::int32_t OV_CALL ov_ipc_server_send_response(ov_ipc_server* server,
                                                 const ov_ipc_message* response,
                                                 std::uint16_t peer_id) {
    return SendToPeer(server, response, peer_id, &CIPCServer::SendResponse);
}

std::int32_t OV_CALL ov_ipc_server_send_notification(ov_ipc_server* server,
                                                     const ov_ipc_message* notification,
                                                     std::uint8_t* sent_count) {
    if (server == nullptr) return OV_E_INVALID_PARAMETER;
    if (server->ipc == nullptr) return OV_E_INVALID_STATE;
    return ov::capi::SendConverted(notification, [&](const IPC_MESSAGE& message) {
        unsigned char sent = 0;
        const OV_STATUSCODE status = server->ipc->SendNotification(message, sent);
        if (sent_count != nullptr) *sent_count = sent;
        return status;
    });
}

std::int32_t OV_CALL ov_ipc_server_connected_peers(ov_ipc_server* server, ov_ipc_peer* peers,
                                                   std::size_t cap, std::size_t* count) {
    if (server == nullptr || count == nullptr || (peers == nullptr && cap != 0))
        return OV_E_INVALID_PARAMETER;
    if (server->ipc == nullptr) return OV_E_INVALID_STATE;
    return Guarded([&] {
        std::list<std::pair<IPC_IDENTITY, unsigned short>> connected;
        const OV_STATUSCODE status = server->ipc->GetConnectedPeers(connected);
        if (status != OV_S_OK) return static_cast<std::int32_t>(status);
        *count = connected.size();
        if (cap < connected.size()) return static_cast<std::int32_t>(OV_E_BUFFER_TOO_SMALL);
        std::size_t i = 0;
        for (const auto& [identity, peerId] : connected) peers[i++] = {identity, peerId};
        return static_cast<std::int32_t>(OV_S_OK);
    });
}

std::int32_t OV_CALL ov_ipc_server_disconnect_peer(ov_ipc_server* server, std::uint16_t peer_id) {
    if (server == nullptr) return OV_E_INVALID_PARAMETER;
    if (server->ipc == nullptr) return OV_E_INVALID_STATE;
    return Guarded([&] { return server->ipc->DisconnectPeer(peer_id); });
}

std::int32_t OV_CALL ov_ipc_server_stop(ov_ipc_server* server) {
    if (server == nullptr) return OV_E_INVALID_PARAMETER;
    if (server->ipc == nullptr) return OV_E_INVALID_STATE;
    return Guarded([&] { return server->ipc->Stop(); });
}

void OV_CALL ov_ipc_server_destroy(ov_ipc_server* server) {
    if (server != nullptr && server->lent) return;
    delete server;
}

}  // extern "C"
