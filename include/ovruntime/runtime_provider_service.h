#pragma once
/// @file
/// Base of a context provider service: owns the IPC server that serves a fixed set of peer
/// modules, retries on other ports when its port is taken, and turns the IPC callbacks into
/// three hooks. It does not register with the runtime service; the derived service does.
#include <cstdint>
#include <list>
#include <memory>

#include "ovruntime/export.h"
#include "ovruntime/ipc.h"
#include "ovruntime/runtime_messages.h"
#include "ovruntime/status.h"

#if OVRT_OVER_C
#include "ovruntime/over_c/runtime_provider_service.h"
#else
/// The base of a module's context provider service: an IPC server for the module's peers
/// that calls the derived service's hooks for the messages it receives.
class OVRT_API CContextProviderServiceBase : public IIPCCallback {
public:
    /// Message identifiers with a hook of their own.
    static constexpr unsigned int kStartRequestMsgId = 2000;  ///< calls OnStartRequest
    static constexpr unsigned int kPeerDoneMsgId = 2001;      ///< calls OnPeerDone

    CContextProviderServiceBase(const CContextProviderServiceBase&) = delete;
    CContextProviderServiceBase& operator=(const CContextProviderServiceBase&) = delete;

    /// False without a server (logged) or when no peer is connected. Any thread.
    bool ArePeersConnected() const;

    /// The port the server was bound to (0 when there is none): a retry may have moved it.
    unsigned int GetPort() const;

    class Core;

protected:
    /// Binds `port`, then port+5, +15, +30, +50 while the port is in use (a retry never goes
    /// beyond 65534), and starts the server for `peers`. `status` is the outcome; check it.
    CContextProviderServiceBase(IPC_IDENTITY identity, OVRuntime::CONTEXT_PROVIDER_TYPE type,
                                const std::list<IPC_IDENTITY>& peers, unsigned int port,
                                OV_STATUSCODE& status, unsigned int keepaliveSeconds);
    virtual ~CContextProviderServiceBase();

    void OnPeerStateChanged(IPC_IDENTITY peer, unsigned short peerId,
                            IPC_CONN_STATE state) override;
    void OnMsgRecv(const IPC_MESSAGE& message, IPC_IDENTITY peer, unsigned short peerId) override;
    void OnAckMsgRecv(unsigned int messageId) override;

    /// The hooks, called on the server's receiver thread one at a time.
    virtual void OnStartRequest() = 0;                                      ///< message 2000
    virtual void OnPeerDone(IPC_IDENTITY peer, unsigned short peerId) = 0;  ///< 2001, or gone
    /// Any other message of a peer.
    /// Any other message of a peer.
    virtual void OnServiceMsgRecv(const IPC_MESSAGE& message, IPC_IDENTITY peer,
                                  unsigned short peerId) = 0;

    /// Stops and releases the server. A derived service calls this first in its destructor,
    /// so that no hook runs while the derived part is being destroyed; never from a hook.
    OV_STATUSCODE StopServing() { return resetContextProviderServiceBase(); }

    /// The kind of provider the service was made for.
    /// The kind of provider the service was made for.
    OVRuntime::CONTEXT_PROVIDER_TYPE GetProviderType() const;
    /// The server, for sending to peers (null when there is none).
    IIPCServer* GetServer() const;

private:
    /// 0, or OV_E_PARTIAL_FAILURE when the stop failed (the server is released all the same);
    /// without a server nothing is called and the result is OV_E_INVALID_STATE.
    OV_STATUSCODE resetContextProviderServiceBase();

    std::unique_ptr<Core> m_core;  ///< the server, its peers and its port
};
#endif
