// The exported classes: thin owners of the server and client implementations, so that the
// public header carries no Asio types.
#include <memory>
#include <new>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/udp.hpp>

#include "ipc/client_core.h"
#include "ipc/identity_ports.h"
#include "ipc/server_core.h"
#include "ovruntime/ipc.h"

using namespace ov::ipc;

// Both interface destructors are defined here, out of line, so their code is emitted in this one
// translation unit.
IIPCClient::~IIPCClient() = default;
IIPCServer::~IIPCServer() = default;

namespace {

// The owned core of a server or client; a core that cannot be allocated fails the
// construction. The callback is kept only when the core started well.
template <typename Core, typename Options>
void MakeCore(std::unique_ptr<Core>& core, IIPCCallback*& kept, const Options& options,
              OV_STATUSCODE& status) {
    // The nothrow form covers only the allocation of the core itself: an exception thrown by its
    // constructor still propagates from here.
    core.reset(new (std::nothrow) Core(options, status));
    if (!core) {
        // When the allocation fails no constructor runs, so nothing else would have written
        // `status`.
        status = OV_E_FAIL;
        return;
    }
    // A core that reports a failure stays in `core`, so later calls on the owner still reach it
    // and not the null fallbacks; only `kept` is left as it was.
    if (status == OV_S_OK) kept = options.callback;
}

// `made` (a new server or client), or null when it could not be allocated or did not start well.
template <typename Owner>
Owner* Created(Owner* made, const OV_STATUSCODE& status) {
    // Tested before `status`, because without an object no constructor has set it. `status` comes
    // by reference, so it is read here, after the constructor in the caller's argument has run,
    // whatever order the arguments were evaluated in.
    if (made == nullptr) return nullptr;
    if (status != OV_S_OK) {
        delete made;
        return nullptr;
    }
    return made;
}

// Owns `made` as ServerMaker::Make says: null, with OV_E_FAIL when it was not allocated.
template <typename Owner>
std::unique_ptr<Owner> Owned(Owner* made, OV_STATUSCODE& status) {
    std::unique_ptr<Owner> owned(Created(made, status));
    // Created returns null for a constructed owner only when `status` is a failure, so null
    // together with OV_S_OK means that no owner was allocated. A failure code already in `status`
    // is kept.
    if (!owned && status == OV_S_OK) status = OV_E_FAIL;
    return owned;
}

// One datagram to the receive path of `core`, from the loopback port `senderPort`.
template <typename Core>
void ReceiveAt(Core* core, const char* data, std::size_t length, unsigned short senderPort) {
    if (core == nullptr) return;
    core->ProcessIncomingMessage(
        data, length,
        boost::asio::ip::udp::endpoint(boost::asio::ip::address_v4::loopback(), senderPort));
}

}  // namespace

std::unique_ptr<CIPCServer> ServerMaker::Make(const ServerOptions& options, OV_STATUSCODE& status) {
    return Owned(new (std::nothrow) CIPCServer(options, status), status);
}

bool ServerMaker::ConfirmPeerSocket(CIPCServer& server, unsigned short peerId) {
    // Without a core the answer is false, the same as for a link that was not confirmed.
    return server.m_core && server.m_core->ConfirmPeerSocket(peerId);
}

void ServerMaker::Receive(CIPCServer& server, const char* data, std::size_t length,
                          unsigned short senderPort) {
    ReceiveAt(server.m_core.get(), data, length, senderPort);
}

std::unique_ptr<CIPCClient> ClientMaker::Make(const ClientOptions& options, OV_STATUSCODE& status) {
    return Owned(new (std::nothrow) CIPCClient(options, status), status);
}

bool ClientMaker::AnswersFromIdentifiedServer(CIPCClient& client) {
    return client.m_core && client.m_core->AnswersFromIdentifiedServer();
}

void ClientMaker::Receive(CIPCClient& client, const char* data, std::size_t length,
                          unsigned short senderPort) {
    ReceiveAt(client.m_core.get(), data, length, senderPort);
}

// The options are filled by position, so their order must match the fields of ServerOptions. The
// null gate lets anyone identify, and -1 makes the core bind `port` and not take over a passed
// socket.
CIPCServer::CIPCServer(IPC_IDENTITY identity, IIPCCallback* callback, OV_STATUSCODE& status,
                       unsigned short port)
    : CIPCServer(ServerOptions{identity, callback, port, nullptr, -1}, status) {}

CIPCServer::CIPCServer(const ServerOptions& options, OV_STATUSCODE& status) {
    MakeCore(m_core, ptrCallbackImpl, options, status);
}

// After a true answer the pointer must be released, not deleted, since the receiver thread deletes
// the core itself and a second delete would follow otherwise. After false, `m_core` destroys the
// core on this thread once the body ends.
CIPCServer::~CIPCServer() {
    // Destroyed from one of its own callbacks: the core finishes on its thread once it returns.
    if (m_core && m_core->AbandonOnReceiverThread()) (void)m_core.release();
}

OV_STATUSCODE CIPCServer::Start(const std::list<std::pair<IPC_IDENTITY, bool>>& allowedPeers,
                                unsigned int keepaliveSeconds) {
    // `m_core` is null only when its allocation failed.
    return m_core ? m_core->Start(allowedPeers, keepaliveSeconds) : OV_E_FAIL;
}

OV_STATUSCODE CIPCServer::Start(const std::list<IPC_IDENTITY>& allowedPeers,
                                unsigned int keepaliveSeconds) {
    std::list<std::pair<IPC_IDENTITY, bool>> pairs;
    // Each identity is paired with false, in order and with duplicates kept: {A, B} becomes {(A,
    // false), (B, false)}.
    for (IPC_IDENTITY peer : allowedPeers) pairs.emplace_back(peer, false);
    // Through this reference the overload of Start is looked up in IIPCServer, not in CIPCServer.
    IIPCServer& self = *this;
    return self.Start(pairs, keepaliveSeconds);
}

OV_STATUSCODE CIPCServer::SendRequest(const IPC_MESSAGE& request, unsigned short peerId) {
    return m_core ? m_core->SendRequest(request, peerId) : OV_E_INVALID_STATE;
}

OV_STATUSCODE CIPCServer::SendResponse(const IPC_MESSAGE& response, unsigned short peerId) {
    return m_core ? m_core->SendResponse(response, peerId) : OV_E_INVALID_STATE;
}

OV_STATUSCODE CIPCServer::SendNotification(const IPC_MESSAGE& notification,
                                           unsigned char& sentCount) {
    // Without a core `sentCount` is not written, so it means nothing after OV_E_INVALID_STATE from
    // here.
    return m_core ? m_core->SendNotification(notification, sentCount) : OV_E_INVALID_STATE;
}

OV_STATUSCODE CIPCServer::Stop() {
    return m_core ? m_core->Stop() : OV_E_FAIL;
}

OV_STATUSCODE CIPCServer::GetConnectedPeers(
    std::list<std::pair<IPC_IDENTITY, unsigned short>>& peers) {
    if (!m_core) {
        // Cleared so that entries from an earlier call don't pass for connected peers; having no
        // core counts as success with an empty list.
        peers.clear();
        return OV_S_OK;
    }
    return m_core->GetConnectedPeers(peers);
}

OV_STATUSCODE CIPCServer::DisconnectPeer(unsigned short peerId) {
    return m_core ? m_core->DisconnectPeer(peerId) : OV_E_FAIL;
}

unsigned short CIPCServer::BoundPort() const {
    return m_core ? m_core->BoundPort() : 0;
}

// Filled by position as for the server; the final true makes the client offer a key for each link.
CIPCClient::CIPCClient(IPC_IDENTITY identity, IIPCCallback* callback, OV_STATUSCODE& status,
                       unsigned short port)
    : CIPCClient(ClientOptions{identity, callback, port, true}, status) {}

CIPCClient::CIPCClient(const ClientOptions& options, OV_STATUSCODE& status) {
    MakeCore(m_core, ptrCallbackImpl, options, status);
}

CIPCClient::~CIPCClient() {
    // Destroyed from one of its own callbacks: the core finishes on its thread once it returns.
    if (m_core && m_core->AbandonOnReceiverThread()) (void)m_core.release();
}

OV_STATUSCODE CIPCClient::ConnectAsync(IPC_IDENTITY server, int notifyMask,
                                       unsigned int keepaliveSeconds, unsigned short serverPort) {
    return m_core ? m_core->ConnectAsync(server, notifyMask, keepaliveSeconds, serverPort)
                  : OV_E_FAIL;
}

OV_STATUSCODE CIPCClient::SendRequest(const IPC_MESSAGE& request) {
    return m_core ? m_core->SendRequest(request) : OV_E_INVALID_STATE;
}

OV_STATUSCODE CIPCClient::SendRequestAndWait(const IPC_MESSAGE& request, IPC_MESSAGE& response,
                                             unsigned int timeoutSeconds) {
    // Without a core this returns at once, with no wait and `response` untouched.
    return m_core ? m_core->SendRequestAndWait(request, response, timeoutSeconds)
                  : OV_E_INVALID_STATE;
}

OV_STATUSCODE CIPCClient::SendResponse(const IPC_MESSAGE& response) {
    return m_core ? m_core->SendResponse(response) : OV_E_INVALID_STATE;
}

OV_STATUSCODE CIPCClient::Stop() {
    // Without a core the client's Stop gives OV_E_INVALID_STATE, where the server's gives
    // OV_E_FAIL.
    return m_core ? m_core->Stop() : OV_E_INVALID_STATE;
}

OV_STATUSCODE CIPCClient::IsConnected(bool& connected) {
    if (!m_core) {
        // Having no core is reported as a successful query with the answer false, so callers need
        // no separate error path for it.
        connected = false;
        return OV_S_OK;
    }
    return m_core->IsConnected(connected);
}

unsigned short CIPCClient::BoundPort() const {
    return m_core ? m_core->BoundPort() : 0;
}

IIPCServer* CIPCFactory::CreateIPCServer(IPC_IDENTITY identity, IIPCCallback* ptrCallbackImpl,
                                         OV_STATUSCODE& status, unsigned short port) {
    // The caller owns the returned server and must delete it. One that was built but did not start
    // well is deleted inside Created, so null leaves nothing to free.
    return Created(new (std::nothrow) CIPCServer(identity, ptrCallbackImpl, status, port), status);
}

IIPCClient* CIPCFactory::CreateIPCClient(IPC_IDENTITY identity, IIPCCallback* ptrCallbackImpl,
                                         OV_STATUSCODE& status, unsigned short port) {
    // Ownership is as for CreateIPCServer.
    return Created(new (std::nothrow) CIPCClient(identity, ptrCallbackImpl, status, port), status);
}

unsigned short IpcIdentityPort(IPC_IDENTITY identity) {
    return LookupIdentityPort(identity);
}
