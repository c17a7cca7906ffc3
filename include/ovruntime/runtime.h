#pragma once
/// @file
/// The process-wide client of the runtime service: registers context providers and finds the
/// port of the provider of a kind. It starts itself on the first GetInstance and stops itself
/// when the link to the service fails or is lost; the next GetInstance starts it again.
#include <atomic>
#include <cstdint>

#include "ovruntime/export.h"
#include "ovruntime/ipc.h"
#include "ovruntime/runtime_messages.h"
#include "ovruntime/status.h"

#if OVRT_OVER_C
#include "ovruntime/over_c/runtime_client.h"
#else
namespace OVRuntime {

/// The process's runtime client: its link to the runtime service, through which it registers
/// and finds context providers.
class OVRT_API OrvantaRuntime final : public IIPCCallback {
public:
    /// Where the client's link stands.
    enum State : std::int32_t { Starting = 0, Started = 1, Stopping = 2, Stopped = 3 };

    /// The singleton, started first when it is Stopped. IsStarted() tells whether it may send.
    static OrvantaRuntime& GetInstance();

    /// OV_E_PENDING once the connection is requested; the outcome arrives asynchronously.
    OV_STATUSCODE Start();
    /// Ends the link to the service.
    OV_STATUSCODE Stop();
    bool IsStarted() const;  ///< Whether the link is up (Started).
    bool IsStopped() const;  ///< Whether the client is Stopped.

    /// Each blocks for up to 5 seconds. Calls from several threads take turns inside (the
    /// client's exchanges with the service go one at a time), so they may overlap freely.
    OV_STATUSCODE RegisterContextProvider(CONTEXT_PROVIDER_TYPE type, const Endpoint& endpoint);
    /// On success `endpoint` receives the port the service returned, valid or not.
    OV_STATUSCODE FindContextProvider(CONTEXT_PROVIDER_TYPE type, Endpoint& endpoint);

    ~OrvantaRuntime();
    OrvantaRuntime(const OrvantaRuntime&) = delete;
    OrvantaRuntime& operator=(const OrvantaRuntime&) = delete;

    class Core;

private:
    constexpr OrvantaRuntime() = default;

    /// The IPC client's events; the runtime client acts on them through its core.
    void OnPeerStateChanged(IPC_IDENTITY peer, unsigned short peerId,
                            IPC_CONN_STATE state) override;
    void OnMsgRecv(const IPC_MESSAGE& message, IPC_IDENTITY peer, unsigned short peerId) override;
    void OnAckMsgRecv(unsigned int messageId) override;

    /// The state, the link to the service and its housekeeping, made on first use (null only
    /// when no memory could be had for it) and released with the object.
    Core* acquireCore() const;

    static OrvantaRuntime sm_ptrRuntime;

    /// Atomic rather than a unique_ptr: the singleton is constant-initialised, so the core is
    /// made on first use, by whichever thread comes first, and read without a lock.
    mutable std::atomic<Core*> m_core{nullptr};
};

}  // namespace OVRuntime
#endif

namespace OVRuntime {

/// Base of a context provider; a module overrides the context operations.
class OVRT_API ContextProvider {
public:
    /// What a provider's consumer implements; the base defines no events.
    class IContextProviderCallback {
    public:
        virtual ~IContextProviderCallback() = default;
    };

    /// Stores `endpoint` and writes OV_S_OK to `status`.
    ContextProvider(const Endpoint& endpoint, OV_STATUSCODE& status);
    ContextProvider(const ContextProvider&) = default;             ///< Copies the endpoint.
    ContextProvider& operator=(const ContextProvider&) = default;  ///< Copies the endpoint.
    virtual ~ContextProvider();

    /// Null: OV_E_INVALID_PARAMETER, nothing changes. Otherwise stores it; the base serves no
    /// context and returns OV_E_NOT_IMPLEMENTED.
    virtual OV_STATUSCODE StartContext(IContextProviderCallback* callback);
    /// Clears the stored callback; OV_E_NOT_IMPLEMENTED.
    virtual OV_STATUSCODE StopContext();

    const Endpoint& GetEndpoint() const { return m_endpoint; }            ///< the provider's port
    IContextProviderCallback* GetCallback() const { return m_callback; }  ///< the one stored

private:
    Endpoint m_endpoint;
    [[maybe_unused]] std::uint32_t m_reserved = 0;
    IContextProviderCallback* m_callback = nullptr;
};

}  // namespace OVRuntime

#if OVRT_OVER_C
#include "ovruntime/over_c/context_provider.h"
#endif
