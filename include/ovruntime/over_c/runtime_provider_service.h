/*
 * Wraps a context provider's C handle in a base class: the constructor creates the service, and
 * its IPC events are sorted into the hooks a derived class fills in. Start requests, a peer's end
 * and other messages become OnStartRequest, OnPeerDone and OnServiceMsgRecv. A mutex guards the
 * server pointer that GetServer and StopServing share. StopServing gives that pointer up once, and
 * the destructor runs it before it destroys the handle.
 */
#pragma once
// CContextProviderServiceBase of ovruntime/runtime_provider_service.h over the C interface
// (see ovruntime/over_c/mode.h): the library's service binds, retries ports and starts the
// server; its IPC events come back to this object's own OnPeerStateChanged, OnMsgRecv and
// OnAckMsgRecv (which a derived service may override), and these call the hooks as the exported
// base does.
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "ovruntime/over_c/capi.h"

class CContextProviderServiceBase : public IIPCCallback {
public:
    static constexpr unsigned int kStartRequestMsgId = 2000;
    static constexpr unsigned int kPeerDoneMsgId = 2001;

    CContextProviderServiceBase(const CContextProviderServiceBase&) = delete;
    CContextProviderServiceBase& operator=(const CContextProviderServiceBase&) = delete;

    bool ArePeersConnected() const {
        std::int32_t connected = 0;
        return m_handle != nullptr &&
               ov_provider_service_peers_connected(m_handle, &connected) == OV_S_OK &&
               connected != 0;
    }
    unsigned int GetPort() const {
        std::uint32_t port = 0;
        return m_handle != nullptr && ov_provider_service_port(m_handle, &port) == OV_S_OK ? port
                                                                                           : 0;
    }

protected:
    CContextProviderServiceBase(IPC_IDENTITY identity, OVRuntime::CONTEXT_PROVIDER_TYPE type,
                                const std::list<IPC_IDENTITY>& peers, unsigned int port,
                                OV_STATUSCODE& status, unsigned int keepaliveSeconds)
        : m_type(type) {
        const std::vector<std::int32_t> allowed(peers.begin(), peers.end());
        const ov_ipc_callbacks c = ov::over_c::IpcBridge::For(this);
        status = ov::over_c::Status(ov_provider_service_create(
            identity, type, allowed.data(), allowed.size(), port, keepaliveSeconds, &c, &m_handle));
        ov_ipc_server* server = nullptr;
        // If this fails, m_server stays null: GetServer then returns null and StopServing answers
        // OV_E_INVALID_STATE.
        if (status == OV_S_OK && ov_provider_service_server(m_handle, &server) == OV_S_OK)
            m_server.reset(new CIPCServer(server));
    }
    virtual ~CContextProviderServiceBase() {
        // The result is dropped, because OV_E_INVALID_STATE here just means that there was no
        // server left to stop.
        StopServing();
        ov_provider_service_destroy(m_handle);
    }

    void OnPeerStateChanged(IPC_IDENTITY peer, unsigned short peerId,
                            IPC_CONN_STATE state) override {
        // A peer that sends kPeerDoneMsgId and later disconnects reaches OnPeerDone twice, so an
        // override has to accept a repeat for the same peer.
        if (state == IPC_DISCONNECTED) OnPeerDone(peer, peerId);
    }
    void OnMsgRecv(const IPC_MESSAGE& message, IPC_IDENTITY peer, unsigned short peerId) override {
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
    void OnAckMsgRecv(unsigned int) override {}

    virtual void OnStartRequest() = 0;
    virtual void OnPeerDone(IPC_IDENTITY peer, unsigned short peerId) = 0;
    virtual void OnServiceMsgRecv(const IPC_MESSAGE& message, IPC_IDENTITY peer,
                                  unsigned short peerId) = 0;

    OV_STATUSCODE StopServing() {
        // Declared outside the locked block, so that the wrapper outlives the C stop call below
        // and is destroyed without the mutex held.
        std::unique_ptr<CIPCServer> server;
        {
            const std::lock_guard<std::mutex> lock(m_serverMutex);
            // Of two threads that stop at once, one takes the pointer and the other finds null.
            // The lock ends before the C call, so a callback that uses GetServer meanwhile does
            // not wait for the stop.
            server = std::move(m_server);
        }
        if (server == nullptr) return OV_E_INVALID_STATE;
        return ov::over_c::Status(ov_provider_service_stop(m_handle));
    }

    OVRuntime::CONTEXT_PROVIDER_TYPE GetProviderType() const { return m_type; }
    IIPCServer* GetServer() const {
        const std::lock_guard<std::mutex> lock(m_serverMutex);
        // The pointer is borrowed and dangles once StopServing has returned, so callers fetch it
        // anew instead of keeping it.
        return m_server.get();
    }

private:
    OVRuntime::CONTEXT_PROVIDER_TYPE m_type;
    ov_provider_service* m_handle = nullptr;
    mutable std::mutex m_serverMutex;      // guards the pointer, not the server
    std::unique_ptr<CIPCServer> m_server;  // the service's server, lent
};
