/*
 * Keeps an in-memory directory that maps a context provider's numeric type to its port, and serves
 * it to runtime clients over IPC. CRuntimeService forwards to a Core, which owns the server and is
 * its callback: OnMsgRecv picks answerRegister or answerFind by message id, and these parse the
 * request, use the directory under its mutex and reply through respond. The constructor makes and
 * starts the server; Stop ends it and, if that succeeds, empties the directory. An optional event
 * sink receives a line of text for connections, registrations and lookups.
 */
#include "ovruntime/runtime_service.h"

#include "runtime/runtime_service_core.h"

#include <list>
#include <new>
#include <utility>

#include "ipc/core_options.h"
#include "ovruntime/logger.h"
#include "runtime/service_peer_gate.h"
#include "runtime/service_port.h"

namespace OVRuntime {

namespace {

const char* const kServiceFunction = "OVRuntime::CRuntimeService::OnMsgRecv";

// Only logs. The caller still has to reply, as the form differs by request: an error status for a
// registration, an endpoint without a port for a find.
void NoteMalformed(const char* what, const IPC_MESSAGE& message, unsigned short peerId) {
    OV_LOG(LOG_LEVEL_WARNING, kServiceFunction,
           "Malformed %s request from client %u (%u payload bytes)", what, peerId,
           message.payloadLen);
}

std::string PortText(std::uint32_t port) {
    return port == Endpoint::INVALID_PORT ? std::string("none") : std::to_string(port);
}

}  // namespace

// The outcome comes back through `status`. Whenever making or starting the server fails, m_server
// is left null and m_port 0, and the other methods test for the null pointer.
CRuntimeService::Core::Core(unsigned short port, OV_STATUSCODE& status,
                            unsigned int keepaliveSeconds, EventSink sink)
    : m_sink(std::move(sink)) {
    status = OV_E_FAIL;
    // The gate is the server's from the start: the first request may be answered before Start
    // returns.
    ov::ipc::ServerOptions options;
    options.identity = IPC_IDENTITY_RUNTIME_SERVICE;
    options.callback = this;
    options.port = port;
    options.peerGate = ov::runtime::ServicePeerGate();
    // Under a service manager that holds the port for the service (systemd's socket unit), the
    // socket it passed; otherwise the port is bound here.
    options.passedSocket = PassedServiceSocket(port);
    std::unique_ptr<CIPCServer> server = ov::ipc::ServerMaker::Make(options, status);
    if (!server) {
        OV_LOG(LOG_LEVEL_ERROR, "OVRuntime::CRuntimeService::CRuntimeService",
               "Couldn't create the IPC server on port %u. Status: %d", port, status);
        return;
    }
    // Stored before Start, because a request may arrive while Start is still running and the
    // handlers reach the server through m_server.
    m_server = std::move(server);
    // Every runtime client is identity 3, so several of them may be connected at once.
    status = m_server->Start(
        std::list<std::pair<IPC_IDENTITY, bool>>{{IPC_IDENTITY_RUNTIME_CLIENT, true}},
        keepaliveSeconds);
    if (status != OV_S_OK) {
        OV_LOG(LOG_LEVEL_ERROR, "OVRuntime::CRuntimeService::CRuntimeService",
               "Couldn't start the IPC server. Status: %d", status);
        m_server.reset();
        return;
    }
    // Asked from the server, since the requested port can be a marker instead of a real number: 0
    // for any port, 65535 for the identity's port.
    m_port = m_server->BoundPort();
    OV_LOG(LOG_LEVEL_INFO, "OVRuntime::CRuntimeService::CRuntimeService",
           "Runtime service listening on 127.0.0.1:%u", m_port);
}

// Members are destroyed in reverse order of declaration, so without the explicit reset m_directory
// and its mutex would go before m_server, which is declared first.
CRuntimeService::Core::~Core() {
    Stop();
    // Before the directory goes: the server's receiver thread calls into this object.
    m_server.reset();
}

// The directory is emptied only once the server reports a clean stop; after a failed one the
// entries stay. The mutex is taken after the server's Stop returns, so a request still being
// handled meanwhile can get it.
OV_STATUSCODE CRuntimeService::Core::Stop() {
    if (m_server == nullptr) return OV_E_INVALID_STATE;
    const OV_STATUSCODE status = m_server->Stop();
    if (status == OV_S_OK) {
        std::lock_guard<std::mutex> lock(m_directoryMutex);
        m_directory.clear();
        OV_LOG(LOG_LEVEL_INFO, "OVRuntime::CRuntimeService::Stop", "Runtime service stopped");
    }
    return status;
}

std::size_t CRuntimeService::Core::ConnectedClients() const {
    if (m_server == nullptr) return 0;
    std::list<std::pair<IPC_IDENTITY, unsigned short>> peers;
    m_server->GetConnectedPeers(peers);
    return peers.size();
}

// Returns a copy made under the lock, so the caller can walk it while registrations go on changing
// the original.
std::map<std::uint32_t, std::uint32_t> CRuntimeService::Core::Directory() const {
    std::lock_guard<std::mutex> lock(m_directoryMutex);
    return m_directory;
}

// Reports the change and leaves the directory alone: an entry outlives the connection of the
// client that registered it, until another registration replaces it or Stop clears it.
void CRuntimeService::Core::OnPeerStateChanged(IPC_IDENTITY peer, unsigned short peerId,
                                               IPC_CONN_STATE state) {
    const bool connected = state == IPC_CONNECTED;
    OV_LOG(LOG_LEVEL_INFO, "OVRuntime::CRuntimeService::OnPeerStateChanged",
           "Client %u (identity %d) %s", peerId, static_cast<int>(peer),
           connected ? "connected" : "disconnected");
    emit("client " + std::to_string(peerId) + (connected ? " connected" : " gone"));
}

void CRuntimeService::Core::OnMsgRecv(const IPC_MESSAGE& message, IPC_IDENTITY /*peer*/,
                                      unsigned short peerId) {
    // Only requests are answered: answering anything else could start an exchange that no
    // one waits for.
    if (message.type != IPC_MSG_REQUEST) {
        OV_LOG(LOG_LEVEL_WARNING, kServiceFunction, "Ignored message %u of type %d from client %u",
               message.messageId, static_cast<int>(message.type), peerId);
        return;
    }
    switch (message.messageId) {
        case kRegisterContextProviderMsgId:
            answerRegister(message, peerId);
            break;
        case kFindContextProviderMsgId:
            answerFind(message, peerId);
            break;
        // Gets no reply, unlike a malformed request with a known id, for which there is a response
        // type to send.
        default:
            OV_LOG(LOG_LEVEL_WARNING, kServiceFunction, "Ignored unknown request %u from client %u",
                   message.messageId, peerId);
            break;
    }
}

// Nothing to do: the service keeps no list of replies that await an acknowledgement.
void CRuntimeService::Core::OnAckMsgRecv(unsigned int /*messageId*/) {}

// Checks the sender, the payload, the port and the room in the directory, in that order, and the
// first failure ends the request. A sender refused by the socket check gets no reply from here;
// every other path calls respond once.
void CRuntimeService::Core::answerRegister(const IPC_MESSAGE& message, unsigned short peerId) {
    // The directory changes only for the socket that identified: another user may have bound
    // the address of a client that died since. That link has ended then, and the sender is
    // answered as an unknown peer.
    if (!ov::ipc::ServerMaker::ConfirmPeerSocket(*m_server, peerId)) {
        emit("register from client " + std::to_string(peerId) +
             ": refused, another socket holds its address");
        return;
    }
    // The message constructor parses the payload and reports through `status`, so the getters are
    // used only after the check below.
    OV_STATUSCODE status = OV_E_FAIL;
    const RuntimeRegisterContextProviderReqMsg request(message, status);
    if (status != OV_S_OK) {
        NoteMalformed("registration", message, peerId);
        respond(RuntimeRegisterContextProviderRspMsg(OV_E_INVALID_PARAMETER), peerId);
        return;
    }
    const std::uint32_t type = request.GetProviderType();
    const Endpoint endpoint = request.GetEndpoint();
    if (!endpoint.isValid()) {
        OV_LOG(LOG_LEVEL_WARNING, kServiceFunction,
               "Refused registration of provider type %u without a port from client %u", type,
               peerId);
        emit("register type " + std::to_string(type) + ": refused, no port");
        respond(RuntimeRegisterContextProviderRspMsg(OV_E_INVALID_PARAMETER), peerId);
        return;
    }
    // INVALID_PORT means that the type had no entry before; it keeps the "replaces" part out of
    // the event line.
    std::uint32_t previous = Endpoint::INVALID_PORT;
    bool full = false;
    {
        // The lock covers only the map access. Logging, the sink and the reply come after its
        // release, so a sink that calls Directory() doesn't deadlock on this non-recursive mutex.
        std::lock_guard<std::mutex> lock(m_directoryMutex);
        const auto it = m_directory.find(type);
        // The last registration wins, and the limit applies to new types only: a full directory
        // still accepts a new port for a type it holds. With type 7 at port 5000, registering 6000
        // stores 6000, sets `previous` to 5000 and emits "register type 7 -> port 6000 (replaces
        // 5000)".
        if (it != m_directory.end()) {
            previous = it->second;
            it->second = endpoint.port;
        } else if (m_directory.size() >= CRuntimeService::kMaxProviderTypes) {
            full = true;
        } else {
            m_directory.emplace(type, endpoint.port);
        }
    }
    if (full) {
        OV_LOG(LOG_LEVEL_ERROR, kServiceFunction,
               "Refused registration of provider type %u from client %u: the directory holds "
               "%zu provider types, its limit",
               type, peerId, CRuntimeService::kMaxProviderTypes);
        emit("register type " + std::to_string(type) + ": refused, directory full");
        respond(RuntimeRegisterContextProviderRspMsg(OV_E_OUT_OF_MEMORY), peerId);
        return;
    }
    OV_LOG(LOG_LEVEL_INFO, kServiceFunction,
           "Registered context provider type %u at port %u (was %s) for client %u", type,
           endpoint.port, PortText(previous).c_str(), peerId);
    emit("register type " + std::to_string(type) + " -> port " + std::to_string(endpoint.port) +
         (previous != Endpoint::INVALID_PORT ? " (replaces " + PortText(previous) + ")" : ""));
    // Sent after the directory has changed, so a client that sees OV_S_OK can rely on lookups
    // handled from then on seeing its registration, until it is replaced or cleared.
    respond(RuntimeRegisterContextProviderRspMsg(OV_S_OK), peerId);
}

// A malformed request and an unknown type get the same answer, an endpoint without a port; only
// the service's log tells them apart.
void CRuntimeService::Core::answerFind(const IPC_MESSAGE& message, unsigned short peerId) {
    OV_STATUSCODE status = OV_E_FAIL;
    const FindContextProviderReqMsg request(message, status);
    if (status != OV_S_OK) {
        // The find response has no status field: no port is the only answer there is.
        NoteMalformed("find", message, peerId);
        respond(FindContextProviderRspMsg(Endpoint()), peerId);
        return;
    }
    const std::uint32_t type = request.getProviderType();
    Endpoint found;
    {
        std::lock_guard<std::mutex> lock(m_directoryMutex);
        const auto it = m_directory.find(type);
        if (it != m_directory.end()) found.port = it->second;
    }
    OV_LOG(LOG_LEVEL_INFO, kServiceFunction, "Find of provider type %u from client %u: %s", type,
           peerId, PortText(found.port).c_str());
    emit("find type " + std::to_string(type) + " -> " + PortText(found.port));
    respond(FindContextProviderRspMsg(found), peerId);
}

// A failed send is logged and not reported back, so a registration stands even when its reply
// couldn't be sent. Running out of memory while building the reply is caught here and doesn't
// reach the server's calling thread.
void CRuntimeService::Core::respond(const RuntimeMessageBase& reply, unsigned short peerId) {
    try {
        const std::shared_ptr<IPC_MESSAGE> message = reply.GetIPCMessage();
        const OV_STATUSCODE status = m_server->SendResponse(*message, peerId);
        if (status != OV_S_OK) {
            OV_LOG(LOG_LEVEL_ERROR, "OVRuntime::CRuntimeService::respond",
                   "Couldn't answer client %u. Status: %d", peerId, status);
        }
    } catch (const std::bad_alloc&) {
        OV_LOG(LOG_LEVEL_ERROR, "OVRuntime::CRuntimeService::respond", "Memory Allocation failed");
    }
}

// Runs the sink on the calling thread. The handlers emit before they respond, so a std::exception
// from the sink is caught here, or the client would go without its reply.
void CRuntimeService::Core::emit(const std::string& line) const {
    if (!m_sink) return;
    try {
        m_sink(line);
    } catch (const std::exception& e) {
        OV_LOG(LOG_LEVEL_WARNING, "OVRuntime::CRuntimeService::emit", "Event sink failed: %s",
               e.what());
    }
}

CRuntimeService::CRuntimeService(unsigned short port, OV_STATUSCODE& status,
                                 unsigned int keepaliveSeconds, EventSink sink) {
    // With nothrow, a failed allocation gives null and Core's constructor never runs, so `status`
    // has to be set below. Otherwise it holds what Core wrote.
    m_core.reset(new (std::nothrow) Core(port, status, keepaliveSeconds, std::move(sink)));
    if (!m_core) {
        OV_LOG(LOG_LEVEL_ERROR, "OVRuntime::CRuntimeService::CRuntimeService",
               "Memory Allocation failed");
        status = OV_E_FAIL;
    }
}

CRuntimeService::~CRuntimeService() = default;

// OV_E_INVALID_STATE covers both a missing Core and a Core whose server was never started.
OV_STATUSCODE CRuntimeService::Stop() {
    return m_core ? m_core->Stop() : OV_E_INVALID_STATE;
}

// 0 when the service never started. Stop doesn't reset the number.
unsigned short CRuntimeService::GetPort() const {
    return m_core ? m_core->GetPort() : 0;
}

std::size_t CRuntimeService::ConnectedClients() const {
    return m_core ? m_core->ConnectedClients() : 0;
}

std::map<std::uint32_t, std::uint32_t> CRuntimeService::Directory() const {
    return m_core ? m_core->Directory() : std::map<std::uint32_t, std::uint32_t>{};
}

}  // namespace OVRuntime
