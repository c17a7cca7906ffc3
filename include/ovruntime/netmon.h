#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v6.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/system/error_code.hpp>

#include "ovruntime/export.h"
#include "ovruntime/status.h"

namespace boost {
class thread;
}

namespace ov::netmon {
class IAdapterSource;
struct ChangeRow;
enum ChangeType : int;
}  // namespace ov::netmon

namespace OVRuntime::NetworkMonitor {

enum NETIF_NOTIFY_TYPE : std::int32_t {
    NETIF_NOTIFY_REMOVED = 1,  // fewer interfaces than before, and no relevant one is new
    NETIF_NOTIFY_ADDED = 2,  // a relevant interface is new or its description or addresses changed
};

enum NETWORK_STATE : std::int32_t {
    NETWORK_STATE_UNREACHABLE = 0,
    NETWORK_STATE_REACHABLE = 1,
    NETWORK_STATE_NONE = 2,  // no probe has completed yet
};

// Bits that widen what an enumeration keeps.
enum NETIF_INCLUDE_FLAGS : unsigned int {
    NETIF_INCLUDE_LOOPBACK = 0x1,
    NETIF_INCLUDE_LINK_LOCAL = 0x2,
    NETIF_INCLUDE_DOWN = 0x4,
    NETIF_INCLUDE_TUNNEL = 0x8,
};

// Implemented by the host's components. The monitor holds only raw pointers to observers and
// never owns them; an observer deregisters before it is destroyed.
class OVRT_API INetworkChangeObserver {
public:
    INetworkChangeObserver() = default;
    INetworkChangeObserver(const INetworkChangeObserver&) = default;
    INetworkChangeObserver& operator=(const INetworkChangeObserver&) = default;

    // Once per reported interface change, on the monitor's notification thread.
    virtual void OnInterfaceChange(NETIF_NOTIFY_TYPE type) = 0;
    // Kept for observers written against the full interface; the monitor never calls it.
    virtual void OnReservedNotification() {}
    // Once per finished reachability check, on the check thread.
    virtual void OnNetworkStateChange(NETWORK_STATE state) = 0;

    virtual ~INetworkChangeObserver();
};

class CWaitEvent;

// The process-wide monitor of the machine's usable network interfaces.
class OVRT_API CNetworkMonitor {
public:
    // One interface as one enumeration saw it.
    class OVRT_API CInterfaceInfo {
    public:
        using Ipv6Pair = std::pair<boost::asio::ip::address_v6, boost::asio::ip::address_v6>;

        std::wstring description;
        std::uint32_t ipv4Address = 0;     // network byte order; 0 when none
        std::uint32_t ipv4Mask = 0;        // network byte order
        std::set<Ipv6Pair> ipv6Addresses;  // (address, mask) of its on-link prefix
        std::uint32_t inclusionFlags = 0;  // NETIF_INCLUDE_* bits that let it in

        // Addresses, masks and description; the inclusion flags take no part.
        bool operator==(const CInterfaceInfo& other) const;
        bool operator!=(const CInterfaceInfo& other) const { return !(*this == other); }
    };

    static CNetworkMonitor& GetInstance();

    OV_STATUSCODE Start();
    OV_STATUSCODE Stop();
    // A null observer is refused with OV_E_INVALID_PARAMETER.
    OV_STATUSCODE RegisterForNetworkChange(INetworkChangeObserver* observer);
    OV_STATUSCODE DeRegisterForNetworkChange(INetworkChangeObserver* observer);

    ~CNetworkMonitor();
    CNetworkMonitor(const CNetworkMonitor&) = delete;
    CNetworkMonitor& operator=(const CNetworkMonitor&) = delete;

private:
    friend class CNetworkMonitorTestPeer;
    friend OV_STATUSCODE registerNotifyInterfaceChange(CNetworkMonitor* monitor);
    friend OV_STATUSCODE registerNotifyUnicastIPAddressChange(CNetworkMonitor* monitor);

    CNetworkMonitor();

    OV_STATUSCODE startMonitoring();
    OV_STATUSCODE stopMonitoring();
    OV_STATUSCODE enumerateInterfaces(std::vector<CInterfaceInfo>& out, unsigned int flags);
    bool isRelevantInterface(const CInterfaceInfo& info);
    OV_STATUSCODE onRoutingTableChange();
    void notifyInterfaceChange(NETIF_NOTIFY_TYPE type);
    void notifyNetworkStateChange(NETWORK_STATE state);
    static void interfaceChangeCallback(void* context, const ov::netmon::ChangeRow* row,
                                        ov::netmon::ChangeType type);
    static void unicastIPAddressChangeCallback(void* context, const ov::netmon::ChangeRow* row,
                                               ov::netmon::ChangeType type);

    OV_STATUSCODE startNetworkStateCheck();
    OV_STATUSCODE cancelNetworkStateCheck();
    void networkStateThreadProc();
    void resolveHandler(const boost::system::error_code& error,
                        const boost::asio::ip::udp::resolver::results_type& results);

    // Flags read and written from host, notification and check threads.
    std::atomic<bool> m_stopped{true};
    boost::signals2::signal<void(NETIF_NOTIFY_TYPE)> m_interfaceSignal;
    boost::signals2::signal<void(NETWORK_STATE)> m_networkStateSignal;
    std::mutex m_probeThreadLock;  // guards m_probeThread
    std::unique_ptr<boost::thread> m_probeThread;
    std::atomic<std::int32_t> m_checkCounter{0};
    boost::asio::io_context m_ioService;
    std::unique_ptr<CWaitEvent> m_cancelEvent;
    std::atomic<bool> m_cancelFlag{true};
    std::atomic<NETWORK_STATE> m_networkState{NETWORK_STATE_NONE};
    std::vector<CInterfaceInfo> m_snapshot;
    std::mutex m_interfaceLock;  // held for the whole of each enumeration
    std::mutex m_changeLock;     // serialises change detection against the snapshot
    std::unique_ptr<ov::netmon::IAdapterSource> m_adapterSource;
};

}  // namespace OVRuntime::NetworkMonitor
