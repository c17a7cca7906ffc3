#pragma once
/// @file
/// Messaging between the product's processes: UDP datagrams on 127.0.0.1. A server binds the
/// port of its identity and accepts clients that identify themselves; a client connects to one
/// server. Both report link changes and received messages through IIPCCallback, always on the
/// object's own receiver thread.
#include <cstdint>
#include <list>
#include <memory>
#include <utility>

#include "ovruntime/export.h"
#include "ovruntime/status.h"

/// Kind of an application message.
enum IPC_MESSAGE_TYPE : std::int32_t {
    IPC_MSG_INVALID = 0,       ///< not a message (a default-constructed one)
    IPC_MSG_REQUEST = 1,       ///< asks the peer for a response
    IPC_MSG_RESPONSE = 2,      ///< answers a request, with its messageId
    IPC_MSG_NOTIFICATION = 3,  ///< from a server to the subscribed clients
    IPC_MSG_ACK = 4,           ///< acknowledges a datagram (the transport's own)
};

/// An application message. It owns its payload (array new / array delete) and is moved, never
/// copied.
struct IPC_MESSAGE {
    IPC_MESSAGE_TYPE type = IPC_MSG_INVALID;  ///< request, response or notification
    unsigned int messageId = 0;               ///< the application's message identifier
    unsigned int payloadLen = 0;              ///< bytes at `payload`
    unsigned int notifyMask = 0;              ///< a notification's categories (bit mask)
    unsigned char* payload = nullptr;         ///< owned; null when payloadLen is 0

    IPC_MESSAGE() = default;              ///< An invalid message without payload.
    ~IPC_MESSAGE() { delete[] payload; }  ///< Frees the payload.
    /// Takes `other`'s payload, leaving it without one.
    // Kept by hand: clang-format would part noexcept from the declaration, which the API
    // reference's parser then misreads.
    // clang-format off
    IPC_MESSAGE(IPC_MESSAGE&& other) noexcept
        : type(other.type), messageId(other.messageId), payloadLen(other.payloadLen),
          notifyMask(other.notifyMask), payload(other.payload) {
        other.payload = nullptr;
    }
    // clang-format on
    /// Frees this payload and takes `other`'s.
    IPC_MESSAGE& operator=(IPC_MESSAGE&& other) noexcept {
        if (this != &other) {
            delete[] payload;
            type = other.type;
            messageId = other.messageId;
            payloadLen = other.payloadLen;
            notifyMask = other.notifyMask;
            payload = other.payload;
            other.payload = nullptr;
        }
        return *this;
    }
    IPC_MESSAGE(const IPC_MESSAGE&) = delete;             ///< not copyable: moved only
    IPC_MESSAGE& operator=(const IPC_MESSAGE&) = delete;  ///< not copyable: moved only
};

/// A process of the product. 1, 2, 6, 7 and 8 serve on fixed ports 30500..30504; any other
/// value may be used and gets the port its creator gives it.
enum IPC_IDENTITY : std::int32_t {
    IPC_IDENTITY_RUNTIME_SERVICE = 2,  ///< the runtime service (port 30501)
    IPC_IDENTITY_RUNTIME_CLIENT = 3,   ///< a runtime client
    IPC_IDENTITY_NONE = 9,             ///< no identity: a server names it to refuse a client
};

/// State of the link to a peer, as OnPeerStateChanged reports it.
/// State of the link to a peer, as OnPeerStateChanged reports it.
enum IPC_CONN_STATE : std::int32_t {
    IPC_DISCONNECTED =
        0,  ///< no link (ended, refused or timed out)  ///< no link (ended, refused or timed out)
    IPC_CONNECTING = 1,  ///< internal to a server's peer record; never reported
    IPC_CONNECTED = 2,   ///< identified and linked
};

/// Events of an IPC object, delivered on its receiver thread, one at a time. A callback may call
/// back into the object (for instance SendResponse from OnMsgRecv), Stop it, or destroy it: the
/// destruction returns at once, no callback of the object follows it, and the receiver thread
/// finishes the teardown once the callback has returned.
class OVRT_API IIPCCallback {
public:
    IIPCCallback() = default;                 ///< The interface holds no state.
    IIPCCallback(const IIPCCallback&) {}      ///< Copies nothing: there is no state.
    IIPCCallback(IIPCCallback&&) noexcept {}  ///< Moves nothing: there is no state.
    /// Copies nothing: there is no state.
    IIPCCallback& operator=(const IIPCCallback&) { return *this; }
    /// Moves nothing: there is no state.
    IIPCCallback& operator=(IIPCCallback&&) noexcept { return *this; }

    /// The link to `peer` became IPC_CONNECTED or IPC_DISCONNECTED. A server passes the client's
    /// peer identifier, a client passes 0.
    virtual void OnPeerStateChanged(IPC_IDENTITY peer, unsigned short peerId,
                                    IPC_CONN_STATE state) = 0;
    /// A request, response or notification; `message` lives only for the call.
    virtual void OnMsgRecv(const IPC_MESSAGE& message, IPC_IDENTITY peer,
                           unsigned short peerId) = 0;
    /// The peer acknowledged a datagram whose message identifier was `messageId`.
    virtual void OnAckMsgRecv(unsigned int messageId) = 0;

protected:
    /// Never deleted through this interface (hence protected). Virtual, and last so that the
    /// three operations keep their slots, only so that implementers compile cleanly under
    /// -Wnon-virtual-dtor.
    virtual ~IIPCCallback() = default;
};

/// A client of one server (CIPCClient, CIPCFactory::CreateIPCClient).
class OVRT_API IIPCClient {
public:
    IIPCClient() = default;  ///< No callback yet.
    /// Shares `other`'s callback.
    IIPCClient(const IIPCClient& other) : ptrCallbackImpl(other.ptrCallbackImpl) {}
    /// Shares `other`'s callback.
    IIPCClient& operator=(const IIPCClient& other) = default;

    /// Sends the identification request to the server of `server` (serverPort 0: its known
    /// port) and returns; the outcome arrives through OnPeerStateChanged. notifyMask -1
    /// subscribes to every notification category; keepaliveSeconds 0 disables heartbeats.
    virtual OV_STATUSCODE ConnectAsync(IPC_IDENTITY server, int notifyMask,
                                       unsigned int keepaliveSeconds,
                                       unsigned short serverPort) = 0;
    /// Sends a request to the server; its response arrives through OnMsgRecv.
    /// Sends a request to the server; its response arrives through OnMsgRecv.
    virtual OV_STATUSCODE SendRequest(const IPC_MESSAGE& request) = 0;
    /// Sends and blocks until the response with the same messageId arrives, for at most
    /// min(timeoutSeconds, 300) seconds (OV_E_TIMEOUT). One waiter per message identifier. On
    /// the client's own receiver thread (from a callback) it fails at once with
    /// OV_E_INVALID_STATE: the response would come through that very thread.
    virtual OV_STATUSCODE SendRequestAndWait(const IPC_MESSAGE& request, IPC_MESSAGE& response,
                                             unsigned int timeoutSeconds) = 0;
    /// Answers a request of the server (the response repeats its messageId).
    /// Answers a request of the server (the response repeats its messageId).
    virtual OV_STATUSCODE SendResponse(const IPC_MESSAGE& response) = 0;
    /// Ends the link (a connected client sends a reset); no callback is made.
    virtual OV_STATUSCODE Stop() = 0;
    /// Whether the link to the server is up.
    /// Whether the link to the server is up.
    virtual OV_STATUSCODE IsConnected(bool& connected) = 0;
    /// Deletes the client (CIPCFactory's clients are deleted through this).
    /// Deletes the client (CIPCFactory's clients are deleted through this).
#if OVRT_OVER_C
    virtual ~IIPCClient() = default;
#else
    virtual ~IIPCClient();
#endif

protected:
    IIPCCallback* ptrCallbackImpl = nullptr;  ///< not owned; must outlive the client
};

/// A server on its identity's port (CIPCServer, CIPCFactory::CreateIPCServer).
class OVRT_API IIPCServer {
public:
    IIPCServer() = default;  ///< No callback yet.
    /// Shares `other`'s callback.
    IIPCServer(const IIPCServer& other) : ptrCallbackImpl(other.ptrCallbackImpl) {}
    /// Shares `other`'s callback.
    IIPCServer& operator=(const IIPCServer& other) = default;

    /// Accepts clients of the listed identities; the flag allows several connected clients of
    /// that identity at once. keepaliveSeconds 0 disables the keepalive check.
    virtual OV_STATUSCODE Start(const std::list<std::pair<IPC_IDENTITY, bool>>& allowedPeers,
                                unsigned int keepaliveSeconds) = 0;
    /// Accepts one client at a time of each listed identity.
    virtual OV_STATUSCODE Start(const std::list<IPC_IDENTITY>& allowedPeers,
                                unsigned int keepaliveSeconds) = 0;
    /// Sends a request to the connected client `peerId`.
    virtual OV_STATUSCODE SendRequest(const IPC_MESSAGE& request, unsigned short peerId) = 0;
    /// Answers a request of the connected client `peerId`.
    virtual OV_STATUSCODE SendResponse(const IPC_MESSAGE& response, unsigned short peerId) = 0;
    /// Sends to every connected client whose subscription shares a bit with the message's
    /// notifyMask; sentCount is the number of datagrams handed on (8 bits, wraps).
    virtual OV_STATUSCODE SendNotification(const IPC_MESSAGE& notification,
                                           unsigned char& sentCount) = 0;
    /// Resets every connected client and forgets them; no callback is made.
    virtual OV_STATUSCODE Stop() = 0;
    /// The connected clients: identity and peer identifier of each.
    virtual OV_STATUSCODE GetConnectedPeers(
        std::list<std::pair<IPC_IDENTITY, unsigned short>>& peers) = 0;
    /// Resets the link to one client.
    virtual OV_STATUSCODE DisconnectPeer(unsigned short peerId) = 0;
    /// Deletes the server (CIPCFactory's servers are deleted through this).
#if OVRT_OVER_C
    virtual ~IIPCServer() = default;
#else
    virtual ~IIPCServer();
#endif

protected:
    IIPCCallback* ptrCallbackImpl = nullptr;  ///< not owned; must outlive the server
};

#if OVRT_OVER_C
#include "ovruntime/over_c/ipc.h"
#else
/// The library's own parts behind the implementations below (declared here, defined inside
/// the library only).
namespace ov::ipc {
class ServerCore;
class ClientCore;
struct ServerOptions;
struct ClientOptions;
class ServerMaker;
class ClientMaker;
}  // namespace ov::ipc

/// The implementations. `identity` is the creating process's own identity; `port` 65535 means
/// the port of that identity (server) or a port chosen by the system (client). Construction
/// reports through `status`: OV_S_OK, OV_E_PORT_IN_USE, or OV_E_FAIL (null callback, no
/// memory). Destroying one waits for a callback under way on another thread; from the object's
/// own callback it returns at once (see IIPCCallback).
class OVRT_API CIPCServer final : public IIPCServer {
public:
    /// Binds the server's port and starts its receiver thread; `status` tells the outcome.
    CIPCServer(IPC_IDENTITY identity, IIPCCallback* ptrCallbackImpl, OV_STATUSCODE& status,
               unsigned short port);
    /// Stops the server and joins its thread.
    ~CIPCServer() override;
    CIPCServer(const CIPCServer&) = delete;             ///< not copyable
    CIPCServer& operator=(const CIPCServer&) = delete;  ///< not copyable

    OV_STATUSCODE Start(const std::list<std::pair<IPC_IDENTITY, bool>>& allowedPeers,
                        unsigned int keepaliveSeconds) override;
    OV_STATUSCODE Start(const std::list<IPC_IDENTITY>& allowedPeers,
                        unsigned int keepaliveSeconds) override;
    OV_STATUSCODE SendRequest(const IPC_MESSAGE& request, unsigned short peerId) override;
    OV_STATUSCODE SendResponse(const IPC_MESSAGE& response, unsigned short peerId) override;
    OV_STATUSCODE SendNotification(const IPC_MESSAGE& notification,
                                   unsigned char& sentCount) override;
    OV_STATUSCODE Stop() override;
    OV_STATUSCODE GetConnectedPeers(
        std::list<std::pair<IPC_IDENTITY, unsigned short>>& peers) override;
    OV_STATUSCODE DisconnectPeer(unsigned short peerId) override;

    /// The UDP port the server is bound to (0 when construction failed).
    unsigned short BoundPort() const;

private:
    friend class ov::ipc::ServerMaker;
    /// A server with the library's own options (ov::ipc::ServerMaker).
    CIPCServer(const ov::ipc::ServerOptions& options, OV_STATUSCODE& status);

    std::unique_ptr<ov::ipc::ServerCore> m_core;  ///< socket, loop, receiver thread and tables
};

/// The client implementation; see CIPCServer for the constructor's arguments.
class OVRT_API CIPCClient final : public IIPCClient {
public:
    /// Binds the client's socket and starts its receiver thread; `status` tells the outcome.
    CIPCClient(IPC_IDENTITY identity, IIPCCallback* ptrCallbackImpl, OV_STATUSCODE& status,
               unsigned short port);
    /// Stops the client and joins its thread.
    ~CIPCClient() override;
    CIPCClient(const CIPCClient&) = delete;             ///< not copyable
    CIPCClient& operator=(const CIPCClient&) = delete;  ///< not copyable

    OV_STATUSCODE ConnectAsync(IPC_IDENTITY server, int notifyMask, unsigned int keepaliveSeconds,
                               unsigned short serverPort) override;
    OV_STATUSCODE SendRequest(const IPC_MESSAGE& request) override;
    OV_STATUSCODE SendRequestAndWait(const IPC_MESSAGE& request, IPC_MESSAGE& response,
                                     unsigned int timeoutSeconds) override;
    OV_STATUSCODE SendResponse(const IPC_MESSAGE& response) override;
    OV_STATUSCODE Stop() override;
    OV_STATUSCODE IsConnected(bool& connected) override;

    /// The UDP port the client is bound to (0 when construction failed).
    unsigned short BoundPort() const;

private:
    friend class ov::ipc::ClientMaker;
    /// A client with the library's own options (ov::ipc::ClientMaker).
    CIPCClient(const ov::ipc::ClientOptions& options, OV_STATUSCODE& status);

    std::unique_ptr<ov::ipc::ClientCore> m_core;  ///< socket, loop, receiver thread and link state
};

/// Makes servers and clients behind their interfaces; the caller deletes what it gets.
class OVRT_API CIPCFactory {
public:
    CIPCFactory& operator=(const CIPCFactory&) = default;  ///< The factory holds no state.
    CIPCFactory& operator=(CIPCFactory&&) = default;       ///< The factory holds no state.

    /// Null when no memory (status unwritten) or when construction failed (status says why).
    static IIPCServer* CreateIPCServer(IPC_IDENTITY identity, IIPCCallback* ptrCallbackImpl,
                                       OV_STATUSCODE& status, unsigned short port);
    /// A new CIPCClient; null as for CreateIPCServer.
    static IIPCClient* CreateIPCClient(IPC_IDENTITY identity, IIPCCallback* ptrCallbackImpl,
                                       OV_STATUSCODE& status, unsigned short port);
};

/// The port the process-wide identity table holds for `identity` (0 when it has none): the
/// fixed ports of the serving identities, or what a constructor or ConnectAsync last recorded.
OVRT_API unsigned short IpcIdentityPort(IPC_IDENTITY identity);
#endif
