/*
 * Runs the IPC server of a context provider. The constructor creates and starts the server with
 * this object as its callback and reports the outcome in `status`; peer changes and messages then
 * arrive in the callbacks, which sort them into start requests, finished peers and the rest. The
 * query methods read the server pointer under m_serverMutex, while the destructor and the reset
 * take it out under that lock and shut the server down outside it.
 */
#include <memory>
#include <mutex>
#include <new>

#include "ovruntime/logger.h"
#include "ovruntime/runtime_provider_service.h"

// The service's state; the owner does the work, so nothing beyond this file needs it.
class CContextProviderServiceBase::Core {
public:
    Core(const std::list<IPC_IDENTITY>& peers, OVRuntime::CONTEXT_PROVIDER_TYPE type)
        : m_peers(peers), m_providerType(type) {}

    mutable std::mutex m_serverMutex;  // guards the pointer, not the server
    IIPCServer* m_server = nullptr;    // owned
    std::list<IPC_IDENTITY> m_peers;
    OVRuntime::CONTEXT_PROVIDER_TYPE m_providerType;
    unsigned int m_port = 0;
};

namespace {

constexpr int kPortAttempts = 5;
// 65535 is the framework's "the identity's own port" marker: a retry never lands on it or
// beyond, where the 16-bit port would wrap to some unrelated low port.
constexpr unsigned int kHighestRetryPort = 65534;

}  // namespace

CContextProviderServiceBase::CContextProviderServiceBase(IPC_IDENTITY identity,
                                                         OVRuntime::CONTEXT_PROVIDER_TYPE type,
                                                         const std::list<IPC_IDENTITY>& peers,
                                                         unsigned int port, OV_STATUSCODE& status,
                                                         unsigned int keepaliveSeconds)
    : m_core(std::make_unique<Core>(peers, type)) {
    status = OV_E_FAIL;
    IIPCServer* server = nullptr;
    if (port > 65535) {
        status = OV_E_INVALID_PARAMETER;
    } else {
        unsigned int attemptPort = port;
        for (int k = 0; k < kPortAttempts; ++k) {
            // The step grows with each try: from 5000 the ports are 5000, 5005, 5015, 5030 and
            // 5050.
            attemptPort += 5U * static_cast<unsigned int>(k);
            // The first try is exempt, so 65535 itself can be passed in. From 65530 the second try
            // would be 65535, so the loop ends with OV_E_PORT_IN_USE still in `status`.
            if (k > 0 && attemptPort > kHighestRetryPort) break;
            status = OV_E_FAIL;
            auto* candidate = new (std::nothrow)
                CIPCServer(identity, this, status, static_cast<unsigned short>(attemptPort));
            if (candidate == nullptr) {
                status = OV_E_FAIL;
            } else if (status != OV_S_OK) {
                delete candidate;
                candidate = nullptr;
            } else {
                m_core->m_port = candidate->BoundPort();
            }
            server = candidate;
            // Only a port conflict is worth another try; success and other failures end the loop.
            if (status != OV_E_PORT_IN_USE) break;
        }
    }
    if (status != OV_S_OK) {
        OV_LOG(LOG_LEVEL_ERROR, "CContextProviderServiceBase::CContextProviderServiceBase",
               "CContextProviderServiceBase::CContextProviderServiceBase Unable to create IPC "
               "server.");
        m_core->m_port = 0;
        return;
    }
    status = server->Start(m_core->m_peers, keepaliveSeconds);
    if (status != OV_S_OK) {
        OV_LOG(LOG_LEVEL_ERROR, "CContextProviderServiceBase::CContextProviderServiceBase",
               "CContextProviderServiceBase::CContextProviderServiceBase Unable to setup IPC "
               "server.");
        server->Stop();
        delete server;
        m_core->m_port = 0;
        return;
    }
    // Published only after a successful Start, so the other methods see either no server or a
    // started one.
    std::lock_guard<std::mutex> lock(m_core->m_serverMutex);
    m_core->m_server = server;
}

CContextProviderServiceBase::~CContextProviderServiceBase() {
    IIPCServer* server = nullptr;
    {
        // Taking the pointer out under the lock hides the server from the query methods before it
        // goes.
        std::lock_guard<std::mutex> lock(m_core->m_serverMutex);
        server = m_core->m_server;
        m_core->m_server = nullptr;
    }
    if (server != nullptr) {
        // Runs without m_serverMutex: deleting the server joins its receiver thread, and a
        // callback on that thread that asked for the port or the server would wait for the lock
        // forever.
        server->Stop();
        delete server;
    }
}

OV_STATUSCODE CContextProviderServiceBase::resetContextProviderServiceBase() {
    IIPCServer* server = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_core->m_serverMutex);
        server = m_core->m_server;
        m_core->m_server = nullptr;
        m_core->m_port = 0;
    }
    if (server == nullptr) return OV_E_INVALID_STATE;
    const OV_STATUSCODE stop = server->Stop();
    // Destroying the server joins its receiver thread; the pointer is already gone, so a
    // concurrent ArePeersConnected no longer reaches it.
    delete server;
    // The server is gone either way; OV_E_PARTIAL_FAILURE only says that its Stop did not succeed.
    return stop != OV_S_OK ? OV_E_PARTIAL_FAILURE : OV_S_OK;
}

bool CContextProviderServiceBase::ArePeersConnected() const {
    std::lock_guard<std::mutex> lock(m_core->m_serverMutex);
    if (m_core->m_server == nullptr) {
        OV_LOG(LOG_LEVEL_ERROR, "CContextProviderServiceBase::ArePeersConnected",
               "CContextProviderServiceBase::IsRunning IPC server not up.");
        return false;
    }
    std::list<std::pair<IPC_IDENTITY, unsigned short>> peers;
    // The lock stays held for the query, so a reset on another thread cannot delete the server in
    // the middle of it.
    m_core->m_server->GetConnectedPeers(peers);
    return !peers.empty();
}

unsigned int CContextProviderServiceBase::GetPort() const {
    std::lock_guard<std::mutex> lock(m_core->m_serverMutex);
    return m_core->m_port;
}

// The type is set once in the constructor, so it is read without the lock.
OVRuntime::CONTEXT_PROVIDER_TYPE CContextProviderServiceBase::GetProviderType() const {
    return m_core->m_providerType;
}

// The pointer stays owned here although it outlives the lock: it must not be used once a reset or
// the destructor has begun.
IIPCServer* CContextProviderServiceBase::GetServer() const {
    std::lock_guard<std::mutex> lock(m_core->m_serverMutex);
    return m_core->m_server;
}

// A lost connection ends in OnPeerDone just as a done message does, so a peer that sends one and
// then disconnects is reported twice, and OnPeerDone has to bear that.
void CContextProviderServiceBase::OnPeerStateChanged(IPC_IDENTITY peer, unsigned short peerId,
                                                     IPC_CONN_STATE state) {
    switch (state) {
        case IPC_CONNECTED:
            OV_LOG(LOG_LEVEL_INFO, "CContextProviderServiceBase::OnPeerStateChanged",
                   "CContextProviderServiceBase::OnPeerStateChanged - Peer connected.");
            break;
        case IPC_DISCONNECTED:
            OnPeerDone(peer, peerId);
            break;
        default:
            OV_LOG(LOG_LEVEL_INFO, "CContextProviderServiceBase::OnPeerStateChanged",
                   "CContextProviderServiceBase::OnPeerStateChanged Invalid State received.");
            break;
    }
}

void CContextProviderServiceBase::OnMsgRecv(const IPC_MESSAGE& message, IPC_IDENTITY peer,
                                            unsigned short peerId) {
    switch (message.messageId) {
        case kStartRequestMsgId:
            OnStartRequest();
            break;
        case kPeerDoneMsgId:
            OnPeerDone(peer, peerId);
            break;
        default:
            OnServiceMsgRecv(message, peer, peerId);
            break;
    }
}

void CContextProviderServiceBase::OnAckMsgRecv(unsigned int /*messageId*/) {}
