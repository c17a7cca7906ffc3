/*
 * Wraps the C server and client handles in classes that implement IIPCServer and IIPCClient. A
 * constructor registers the program's callback through CreateIpc and stores the handle; later
 * calls turn each IPC_MESSAGE into a borrowed C view, forward it and translate the status.
 * Incoming events take the opposite path, through IpcBridge to the IIPCCallback, so the callback
 * object has to stay alive as long as the library may call it. CIPCFactory builds these objects
 * and hands out only those whose construction succeeded.
 */
#pragma once
// The IPC server and client of ovruntime/ipc.h over the C interface (see
// ovruntime/over_c/mode.h). The program's IIPCCallback is reached through the C callbacks with
// the object as their context; each message it is given is the program's own copy.
#include <algorithm>
#include <list>
#include <new>
#include <utility>
#include <vector>

#include "ovruntime/over_c/capi.h"

namespace ov::over_c {

// The C callbacks of an IPC object, forwarding to its IIPCCallback. An exception the program's
// callback throws ends there: nothing crosses into the library's thread.
struct IpcBridge {
    static void OV_CALL PeerState(void* context, std::int32_t peer, std::uint16_t peerId,
                                  std::int32_t state) {
        try {
            static_cast<IIPCCallback*>(context)->OnPeerStateChanged(
                static_cast<IPC_IDENTITY>(peer), peerId, static_cast<IPC_CONN_STATE>(state));
        } catch (...) {
        }
    }
    static void OV_CALL Message(void* context, const ov_ipc_message* m, std::int32_t peer,
                                std::uint16_t peerId) {
        try {
            IPC_MESSAGE message;
            message.type = static_cast<IPC_MESSAGE_TYPE>(m->type);
            message.messageId = m->message_id;
            message.notifyMask = m->notify_mask;
            // An empty message skips the allocation and keeps the payload fields as IPC_MESSAGE
            // constructs them. The copy is a local object, destroyed when OnMsgRecv returns or
            // throws, so a callback that needs the bytes later has to take them over or copy them.
            if (m->payload_len != 0) {
                message.payload = new unsigned char[m->payload_len];
                std::copy(m->payload, m->payload + m->payload_len, message.payload);
                message.payloadLen = m->payload_len;
            }
            static_cast<IIPCCallback*>(context)->OnMsgRecv(message, static_cast<IPC_IDENTITY>(peer),
                                                           peerId);
        } catch (...) {
        }
    }
    static void OV_CALL Ack(void* context, std::uint32_t messageId) {
        try {
            static_cast<IIPCCallback*>(context)->OnAckMsgRecv(messageId);
        } catch (...) {
        }
    }
    static ov_ipc_callbacks For(IIPCCallback* callback) {
        ov_ipc_callbacks c{};
        // The size tells the library which layout of the structure the caller was built with.
        c.struct_size = sizeof c;
        c.on_peer_state = &PeerState;
        c.on_message = &Message;
        c.on_ack = &Ack;
        // The pointer is stored as exactly IIPCCallback*, because the functions above cast the
        // void* back to that type. Storing a pointer to a derived class instead could give a wrong
        // address under multiple inheritance.
        c.context = callback;
        return c;
    }
};

// The C view of a message; the payload stays the caller's.
inline ov_ipc_message View(const IPC_MESSAGE& m) {
    // The view is valid only while m and its payload stay alive and unchanged, so callers build it
    // just before the C call and drop it right after.
    ov_ipc_message v{};
    v.type = m.type;
    v.message_id = m.messageId;
    v.notify_mask = m.notifyMask;
    v.payload = m.payload;
    // A null payload forces the length to 0, whatever payloadLen says: null with payloadLen 12 is
    // passed on as an empty payload.
    v.payload_len = m.payload != nullptr ? m.payloadLen : 0;
    return v;
}

// Makes the handle of an IPC object for `callback` with `create` (ov_ipc_server_create or
// ov_ipc_client_create); a null callback fails, as in the library. `kept` is the callback once
// the object started well.
template <typename Handle, typename Create>
OV_STATUSCODE CreateIpc(Create create, IPC_IDENTITY identity, unsigned short port,
                        IIPCCallback* callback, Handle*& handle, IIPCCallback*& kept) {
    // Returning before create runs leaves handle and kept as they were, so the new object keeps
    // its null handle.
    if (callback == nullptr) return OV_E_FAIL;
    const ov_ipc_callbacks c = IpcBridge::For(callback);
    const OV_STATUSCODE status = Status(create(identity, port, &c, &handle));
    if (status == OV_S_OK) kept = callback;
    return status;
}

// Everything a C list function gives (`list(entries, capacity, &count)`, which answers
// OV_E_BUFFER_TOO_SMALL with the count it needs), in `entries`; its status. The list may grow
// between two calls: it asks again with the size last reported.
template <typename Entry, typename List>
std::int32_t ListAll(std::vector<Entry>& entries, List list) {
    // Room for 16 entries lets a short list finish in one call.
    entries.resize(16);
    std::size_t count = 0;
    std::int32_t status = OV_E_BUFFER_TOO_SMALL;
    while (status == OV_E_BUFFER_TOO_SMALL) {
        status = list(entries.data(), entries.size(), &count);
        // The 16 spare entries leave room for growth before the next call: if 20 are reported as
        // needed, the buffer becomes 36 and the call is repeated.
        if (status == OV_E_BUFFER_TOO_SMALL) entries.resize(count + 16);
    }
    // Cuts the spare entries off on success; any other status empties the list, so no half-filled
    // entries reach the caller.
    entries.resize(status == OV_S_OK ? count : 0);
    return status;
}

}  // namespace ov::over_c

// A server over one C handle, which stays null when construction fails. Each method checks for
// that first, but the answers differ: both Start forms, Stop and DisconnectPeer give OV_E_FAIL,
// the three send methods give OV_E_INVALID_STATE, GetConnectedPeers succeeds with an empty list,
// and BoundPort gives 0.
class CIPCServer final : public IIPCServer {
public:
    CIPCServer(IPC_IDENTITY identity, IIPCCallback* callback, OV_STATUSCODE& status,
               unsigned short port) {
        status = ov::over_c::CreateIpc(&ov_ipc_server_create, identity, port, callback, m_handle,
                                       ptrCallbackImpl);
    }
    ~CIPCServer() override {
        // A lent handle belongs to the service that made it; destroying it here as well would free
        // it twice.
        if (!m_lent) ov_ipc_server_destroy(m_handle);
    }
    CIPCServer(const CIPCServer&) = delete;
    CIPCServer& operator=(const CIPCServer&) = delete;

    OV_STATUSCODE Start(const std::list<std::pair<IPC_IDENTITY, bool>>& allowedPeers,
                        unsigned int keepaliveSeconds) override {
        if (m_handle == nullptr) return OV_E_FAIL;
        std::vector<ov_ipc_peer_rule> rules;
        // The pair's bool becomes the rule's 1 or 0, since the C structure carries it as an
        // integer.
        for (const auto& [identity, many] : allowedPeers) rules.push_back({identity, many ? 1 : 0});
        return ov::over_c::Status(
            ov_ipc_server_start(m_handle, rules.data(), rules.size(), keepaliveSeconds));
    }
    OV_STATUSCODE Start(const std::list<IPC_IDENTITY>& allowedPeers,
                        unsigned int keepaliveSeconds) override {
        std::list<std::pair<IPC_IDENTITY, bool>> pairs;
        // The short form is the pair form with false for each identity, so both share one path
        // into the library.
        for (IPC_IDENTITY peer : allowedPeers) pairs.emplace_back(peer, false);
        return Start(pairs, keepaliveSeconds);
    }
    OV_STATUSCODE SendRequest(const IPC_MESSAGE& request, unsigned short peerId) override {
        if (m_handle == nullptr) return OV_E_INVALID_STATE;
        const ov_ipc_message m = ov::over_c::View(request);
        return ov::over_c::Status(ov_ipc_server_send_request(m_handle, &m, peerId));
    }
    OV_STATUSCODE SendResponse(const IPC_MESSAGE& response, unsigned short peerId) override {
        if (m_handle == nullptr) return OV_E_INVALID_STATE;
        const ov_ipc_message m = ov::over_c::View(response);
        return ov::over_c::Status(ov_ipc_server_send_response(m_handle, &m, peerId));
    }
    OV_STATUSCODE SendNotification(const IPC_MESSAGE& notification,
                                   unsigned char& sentCount) override {
        if (m_handle == nullptr) return OV_E_INVALID_STATE;
        const ov_ipc_message m = ov::over_c::View(notification);
        // Once the C call has been made, sentCount is written whatever the status, and reads 0 if
        // the call set nothing. With a null handle the method returns earlier and sentCount keeps
        // its old value.
        std::uint8_t sent = 0;
        const std::int32_t status = ov_ipc_server_send_notification(m_handle, &m, &sent);
        sentCount = sent;
        return ov::over_c::Status(status);
    }
    OV_STATUSCODE Stop() override {
        return m_handle != nullptr ? ov::over_c::Status(ov_ipc_server_stop(m_handle)) : OV_E_FAIL;
    }
    OV_STATUSCODE GetConnectedPeers(
        std::list<std::pair<IPC_IDENTITY, unsigned short>>& peers) override {
        // Cleared before anything can fail, so an error never leaves peers from an earlier call in
        // the list.
        peers.clear();
        if (m_handle == nullptr) return OV_S_OK;
        std::vector<ov_ipc_peer> got;
        const std::int32_t status =
            ov::over_c::ListAll(got, [this](ov_ipc_peer* entries, std::size_t cap, std::size_t* n) {
                return ov_ipc_server_connected_peers(m_handle, entries, cap, n);
            });
        if (status != OV_S_OK) return ov::over_c::Status(status);
        for (const ov_ipc_peer& peer : got)
            peers.emplace_back(static_cast<IPC_IDENTITY>(peer.identity), peer.peer_id);
        return OV_S_OK;
    }
    OV_STATUSCODE DisconnectPeer(unsigned short peerId) override {
        if (m_handle == nullptr) return OV_E_FAIL;
        return ov::over_c::Status(ov_ipc_server_disconnect_peer(m_handle, peerId));
    }

    unsigned short BoundPort() const {
        std::uint16_t port = 0;
        // 0 stands for no port: either there is no handle or the library could not report one.
        return m_handle != nullptr && ov_ipc_server_port(m_handle, &port) == OV_S_OK ? port : 0;
    }

private:
    // The constructor below is private, so this friend can wrap a server it lends while other code
    // has to use the public one. Nothing resets m_handle when the lender frees the server, so the
    // wrapper must not be used after that.
    friend class CContextProviderServiceBase;
    // A server the library lends (a context provider service's): used here, freed with its owner.
    explicit CIPCServer(ov_ipc_server* lent) : m_handle(lent), m_lent(true) {}

    ov_ipc_server* m_handle = nullptr;
    bool m_lent = false;
};

// The client counterpart over its own handle, which it always owns. With a null handle
// ConnectAsync gives OV_E_FAIL, while the sends and, unlike the server's, Stop give
// OV_E_INVALID_STATE; IsConnected succeeds and reports false.
class CIPCClient final : public IIPCClient {
public:
    CIPCClient(IPC_IDENTITY identity, IIPCCallback* callback, OV_STATUSCODE& status,
               unsigned short port) {
        status = ov::over_c::CreateIpc(&ov_ipc_client_create, identity, port, callback, m_handle,
                                       ptrCallbackImpl);
    }
    ~CIPCClient() override { ov_ipc_client_destroy(m_handle); }
    CIPCClient(const CIPCClient&) = delete;
    CIPCClient& operator=(const CIPCClient&) = delete;

    OV_STATUSCODE ConnectAsync(IPC_IDENTITY server, int notifyMask, unsigned int keepaliveSeconds,
                               unsigned short serverPort) override {
        if (m_handle == nullptr) return OV_E_FAIL;
        return ov::over_c::Status(
            ov_ipc_client_connect(m_handle, server, notifyMask, keepaliveSeconds, serverPort));
    }
    OV_STATUSCODE SendRequest(const IPC_MESSAGE& request) override {
        if (m_handle == nullptr) return OV_E_INVALID_STATE;
        const ov_ipc_message m = ov::over_c::View(request);
        return ov::over_c::Status(ov_ipc_client_send_request(m_handle, &m));
    }
    OV_STATUSCODE SendRequestAndWait(const IPC_MESSAGE& request, IPC_MESSAGE& response,
                                     unsigned int timeoutSeconds) override;
    OV_STATUSCODE SendResponse(const IPC_MESSAGE& response) override {
        if (m_handle == nullptr) return OV_E_INVALID_STATE;
        const ov_ipc_message m = ov::over_c::View(response);
        return ov::over_c::Status(ov_ipc_client_send_response(m_handle, &m));
    }
    OV_STATUSCODE Stop() override {
        if (m_handle == nullptr) return OV_E_INVALID_STATE;
        return ov::over_c::Status(ov_ipc_client_stop(m_handle));
    }
    OV_STATUSCODE IsConnected(bool& connected) override {
        // Set first, so a null handle reports not connected rather than leaving the caller's old
        // value.
        connected = false;
        if (m_handle == nullptr) return OV_S_OK;
        std::int32_t up = 0;
        const std::int32_t status = ov_ipc_client_is_connected(m_handle, &up);
        connected = up != 0;
        return ov::over_c::Status(status);
    }

    unsigned short BoundPort() const {
        std::uint16_t port = 0;
        return m_handle != nullptr && ov_ipc_client_port(m_handle, &port) == OV_S_OK ? port : 0;
    }

private:
    ov_ipc_client* m_handle = nullptr;
};

// The response's payload arrives in a buffer of the most one datagram carries, then moves into
// the response, allocated here with array new as IPC_MESSAGE owns it.
inline OV_STATUSCODE CIPCClient::SendRequestAndWait(const IPC_MESSAGE& request,
                                                    IPC_MESSAGE& response,
                                                    unsigned int timeoutSeconds) {
    if (m_handle == nullptr) return OV_E_INVALID_STATE;
    const ov_ipc_message m = ov::over_c::View(request);
    std::vector<std::uint8_t> buf(65536);
    ov_ipc_message got{};
    const std::int32_t status = ov_ipc_client_request_and_wait_message(
        m_handle, &m, timeoutSeconds, buf.data(), buf.size(), &got);
    // Any failure returns here, before response is touched, so the caller's message keeps its
    // earlier content.
    if (status != OV_S_OK) return ov::over_c::Status(status);
    IPC_MESSAGE out;
    out.type = static_cast<IPC_MESSAGE_TYPE>(got.type);
    out.messageId = got.message_id;
    out.notifyMask = got.notify_mask;
    if (got.payload_len != 0) {
        out.payload = new unsigned char[got.payload_len];
        // The bytes are read from buf, the storage handed to the call, and got supplies only their
        // length. They need a copy of their own because buf is freed on return.
        std::copy(buf.data(), buf.data() + got.payload_len, out.payload);
        out.payloadLen = got.payload_len;
    }
    // Assigned last, so an allocation that throws above also leaves response unchanged.
    response = std::move(out);
    return OV_S_OK;
}

class CIPCFactory {
public:
    CIPCFactory& operator=(const CIPCFactory&) = default;
    CIPCFactory& operator=(CIPCFactory&&) = default;

    static IIPCServer* CreateIPCServer(IPC_IDENTITY identity, IIPCCallback* ptrCallbackImpl,
                                       OV_STATUSCODE& status, unsigned short port) {
        return created<CIPCServer>(identity, ptrCallbackImpl, status, port);
    }
    static IIPCClient* CreateIPCClient(IPC_IDENTITY identity, IIPCCallback* ptrCallbackImpl,
                                       OV_STATUSCODE& status, unsigned short port) {
        return created<CIPCClient>(identity, ptrCallbackImpl, status, port);
    }

private:
    template <class Owner>
    static Owner* created(IPC_IDENTITY identity, IIPCCallback* callback, OV_STATUSCODE& status,
                          unsigned short port) {
        // If memory for the object is short, the result is null and the constructor never runs, so
        // status keeps the value the caller gave it. Callers therefore test the pointer and not
        // status alone.
        auto* made = new (std::nothrow) Owner(identity, callback, status, port);
        if (made == nullptr) return nullptr;
        // A failed object is deleted here, so a non-null result always comes with OV_S_OK. Nothing
        // here keeps the pointer; the caller owns it.
        if (status != OV_S_OK) {
            delete made;
            return nullptr;
        }
        return made;
    }
};

// Asks the library for the port that belongs to an identity; 0 means it reported none.
inline unsigned short IpcIdentityPort(IPC_IDENTITY identity) {
    std::uint16_t port = 0;
    return ov_ipc_identity_port(identity, &port) == OV_S_OK ? port : 0;
}
