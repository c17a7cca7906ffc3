#pragma once
/// @file
/// The network change monitor and its observers.
#include <cstdint>
#include <memory>

#include "ovruntime/export.h"
#include "ovruntime/status.h"

namespace OVRuntime::NetworkMonitor {

/// What an interface change report says.
enum NETIF_NOTIFY_TYPE : std::int32_t {
    NETIF_NOTIFY_REMOVED = 1,  ///< fewer interfaces than before, and no relevant one is new
    NETIF_NOTIFY_ADDED =
        2,  ///< a relevant interface is new or its description or addresses changed
};

/// The outcome of a reachability check.
enum NETWORK_STATE : std::int32_t {
    NETWORK_STATE_UNREACHABLE = 0,  ///< the probe host could not be resolved
    NETWORK_STATE_REACHABLE = 1,    ///< the probe host was resolved
    NETWORK_STATE_NONE = 2,         ///< no probe has completed yet
};

/// Bits that widen what an enumeration keeps.
enum NETIF_INCLUDE_FLAGS : unsigned int {
    NETIF_INCLUDE_LOOPBACK = 0x1,
    NETIF_INCLUDE_LINK_LOCAL = 0x2,
    NETIF_INCLUDE_DOWN = 0x4,
    NETIF_INCLUDE_TUNNEL = 0x8,
};

/// Implemented by the host's components. The monitor holds only raw pointers to observers and
/// never owns them; an observer deregisters before it is destroyed.
class OVRT_API INetworkChangeObserver {
public:
    INetworkChangeObserver() = default;
    /// The interface holds no state.
    INetworkChangeObserver(const INetworkChangeObserver&) = default;
    /// The interface holds no state.
    INetworkChangeObserver& operator=(const INetworkChangeObserver&) = default;

    /// Once per reported interface change, on the monitor's notification thread.
    virtual void OnInterfaceChange(NETIF_NOTIFY_TYPE type) = 0;
    /// Kept for observers written against the full interface; the monitor never calls it.
    virtual void OnReservedNotification() {}
    /// Once per finished reachability check, on the check thread.
    virtual void OnNetworkStateChange(NETWORK_STATE state) = 0;

    virtual ~INetworkChangeObserver();
};

}  // namespace OVRuntime::NetworkMonitor

#if OVRT_OVER_C
#include "ovruntime/over_c/netmon.h"
#else
namespace OVRuntime::NetworkMonitor {

/// The process-wide monitor of the machine's usable network interfaces: a thin owner of the
/// implementation object, which holds the subscriptions, the snapshot, the observer lists and the
/// reachability check.
class OVRT_API CNetworkMonitor {
public:
    /// One interface as one enumeration saw it (defined with the implementation).
    class CInterfaceInfo;

    /// The process-wide monitor.
    static CNetworkMonitor& GetInstance();

    /// Starts watching the system's interfaces and addresses, with registered observers or
    /// none, and starts a reachability check, whose result each observer's
    /// OnNetworkStateChange receives once; each later change that adds a usable interface
    /// starts one again. OV_E_ALREADY_STARTED when it runs; OV_E_PARTIAL_FAILURE when only one
    /// of the two subscriptions could be made.
    OV_STATUSCODE Start();
    /// Stops watching and cancels a check under way; registrations stay. An observer may call
    /// it from its own call. OV_E_INVALID_STATE when it was not running.
    OV_STATUSCODE Stop();
    /// Adds an observer, whether the monitor runs or not; one added twice is called twice. A
    /// null observer is refused with OV_E_INVALID_PARAMETER.
    OV_STATUSCODE RegisterForNetworkChange(INetworkChangeObserver* observer);
    /// Removes every registration of an observer. Once it returns, no call of the observer runs
    /// or starts: one under way on another thread is waited for (so an observer must not
    /// deregister while holding what its calls wait for); called from the observer's own call,
    /// it cannot wait for that one, which ends as it returns. A null observer is refused with
    /// OV_E_INVALID_PARAMETER.
    OV_STATUSCODE DeRegisterForNetworkChange(INetworkChangeObserver* observer);

    ~CNetworkMonitor();
    CNetworkMonitor(const CNetworkMonitor&) = delete;
    CNetworkMonitor& operator=(const CNetworkMonitor&) = delete;

    class Core;

private:
    CNetworkMonitor();

    std::unique_ptr<Core> m_core;
};

}  // namespace OVRuntime::NetworkMonitor
#endif
