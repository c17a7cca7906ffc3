#pragma once
/// @file
/// The runtime service: the IPC server of identity 2 that keeps the directory of context
/// providers. Any number of runtime clients (identity 3) may connect; the latest registration
/// of a provider type holds until it is replaced or the service stops.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ovruntime/export.h"
#include "ovruntime/ipc.h"
#include "ovruntime/runtime_messages.h"
#include "ovruntime/status.h"

#if OVRT_OVER_C
#include "ovruntime/over_c/runtime_service.h"
#else
namespace OVRuntime {

/// The runtime service: the directory of context providers, an IPC server of identity 2 on
/// 127.0.0.1 that answers registrations and lookups of runtime clients.
/// The runtime service: the directory of context providers, an IPC server of identity 2 on
/// 127.0.0.1 that answers registrations and lookups of runtime clients.
class OVRT_API CRuntimeService {
public:
    /// Receives one line of text per event (client connected or gone, registration, lookup),
    /// on the server's receiver thread. For transcripts; the log gets the same events.
    using EventSink = std::function<void(const std::string&)>;

    static constexpr unsigned int kDefaultKeepaliveSeconds =
        60;  ///< the clients' keepalive  ///< the clients' keepalive
    /// The most provider types the directory holds. The types are a small set of the product's
    /// modules; a registration of a further type is refused with OV_E_OUT_OF_MEMORY, while the
    /// types already held may still be registered anew.
    static constexpr std::size_t kMaxProviderTypes = 1024;

    /// Binds 127.0.0.1:`port` (65535: identity 2's port, 30501) and starts serving. `status`:
    /// OV_S_OK, OV_E_PORT_IN_USE, or OV_E_FAIL.
    CRuntimeService(unsigned short port, OV_STATUSCODE& status,
                    unsigned int keepaliveSeconds = kDefaultKeepaliveSeconds,
                    EventSink sink = nullptr);
    /// Stops (a reset to each client) and releases the server. Never from a callback.
    virtual ~CRuntimeService();
    CRuntimeService(const CRuntimeService&) = delete;
    CRuntimeService& operator=(const CRuntimeService&) = delete;

    /// Resets every client and stops answering; the directory is emptied.
    OV_STATUSCODE Stop();

    /// The bound port (0 when there is no server).
    unsigned short GetPort() const;
    /// The number of clients connected now.
    /// The number of clients connected now.
    std::size_t ConnectedClients() const;
    /// A copy of the directory: provider type to port.
    std::map<std::uint32_t, std::uint32_t> Directory() const;

    class Core;

private:
    std::unique_ptr<Core> m_core;  ///< the server and the directory
};

}  // namespace OVRuntime
#endif
