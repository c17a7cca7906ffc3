#include "capi/ipc_support.h"

using ov::capi::Guarded;

namespace {

// A request or a response (`send`) of the handle's client, not waited for.
std::int32_t SendThrough(ov_ipc_client* client, const ov_ipc_message* message,
                         OV_STATUSCODE (CIPCClient::*send)(const IPC_MESSAGE&)) {
    if (client == nullptr) return OV_E_INVALID_PARAMETER;
    return ov::capi::SendConverted(message, [&](const IPC_MESSAGE& converted) {
        return (client->client.get()->*send)(converted);
    });
}

}  // namespace

extern "C" {

std::int32_t OV_CALL ov_ipc_client_create(std::int32_t identity, std::uint16_t port,
                                          const ov_ipc_callbacks* callbacks,
                                          ov_ipc_client** client) {
    return ov::capi::CreateHandle(identity, port, callbacks, client, &ov_ipc_client::client);
}

std::int32_t OV_CALL ov_ipc_client_port(const ov_ipc_client* client, std::uint16_t* port) {
    if (client == nullptr || port == nullptr) return OV_E_INVALID_PARAMETER;
    *port = client->client->BoundPort();
    return OV_S_OK;
}

std::int32_t OV_CALL ov_ipc_client_connect(ov_ipc_client* client, std::int32_t server_identity,
                                           std::int32_t notify_mask,
                                           std::uint32_t keepalive_seconds,
                                           std::uint16_t server_port) {
    if (client == nullptr) return OV_E_INVALID_PARAMETER;
    return Guarded([&] {
        return client->client->ConnectAsync(static_cast<IPC_IDENTITY>(server_identity), notify_mask,
                                            keepalive_seconds, server_port);
    });
}

std::int32_t OV_CALL ov_ipc_client_is_connected(ov_ipc_client* client, std::int32_t* connected) {
    if (client == nullptr || connected == nullptr) return OV_E_INVALID_PARAMETER;
    return Guarded([&] {
        bool up = false;
        // The result is written even when the status is a failure; up starts false, so the caller
        // then reads 0 unless the client set it.
        const OV_STATUSCODE status = client->client->IsConnected(up);
        *connected = up ? 1 : 0;
        return status;
    });
}

std::int32_t OV_CALL ov_ipc_client_send_request(ov_ipc_client* client,
                                                const ov_ipc_message* request) {
    return SendThrough(client, request, &CIPCClient::SendRequest);
}

std::int32_t OV_CALL ov_ipc_client_request_and_wait(ov_ipc_client* client,
                                                    const ov_ipc_message* request,
                                                    std::uint32_t timeout_seconds,
                                                    std::uint8_t* buf, std::size_t cap,
                                                    std::size_t* len, std::int32_t* response_type) {
    if (len == nullptr) return OV_E_INVALID_PARAMETER;
    ov_ipc_message response{};
    const std::int32_t status = ov_ipc_client_request_and_wait_message(
        client, request, timeout_seconds, buf, cap, &response);
    if (status == OV_S_OK || status == OV_E_BUFFER_TOO_SMALL) *len = response.payload_len;
    if ((status == OV_S_OK || status == OV_E_BUFFER_TOO_SMALL) && response_type != nullptr)
        *response_type = response.type;
    return status;
}

std::int32_t OV_CALL ov_ipc_client_request_and_wait_message(ov_ipc_client* client,
                                                            const ov_ipc_message* request,
                                                            std::uint32_t timeout_seconds,
                                                            std::uint8_t* buf, std::size_t cap,
                                                            ov_ipc_message* response) {
    if (client == nullptr || response == nullptr || (buf == nullptr && cap != 0))
        return OV_E_INVALID_PARAMETER;
    return ov::capi::SendConverted(request, [&](const IPC_MESSAGE& message) {
        IPC_MESSAGE received;
        const OV_STATUSCODE status =
            client->client->SendRequestAndWait(message, received, timeout_seconds);
        if (status != OV_S_OK) return static_cast<std::int32_t>(status);
        std::size_t len = 0;
        const std::int32_t copied =
            ov::capi::CopyBytes(received.payload, received.payloadLen, buf, cap, &len);
        *response =
            ov_ipc_message{received.type, received.messageId, received.notifyMask,
                           copied == OV_S_OK ? buf : nullptr, static_cast<std::uint32_t>(len)};
        return copied;
    });
}

std::int32_t OV_CALL ov_ipc_client_send_response(ov_ipc_client* client,
                                                 const ov_ipc_message* response) {
    return SendThrough(client, response, &CIPCClient::SendResponse);
}

std::int32_t OV_CALL ov_ipc_client_stop(ov_ipc_client* client) {
    if (client == nullptr) return OV_E_INVALID_PARAMETER;
    return Guarded([&] { return client->client->Stop(); });
}

void OV_CALL ov_ipc_client_destroy(ov_ipc_client* client) {
    // A null handle is a no-op. Members go in reverse order of declaration, so the client is gone
    // before the bridge it calls.
    delete client;
}

}  // extern "C"
