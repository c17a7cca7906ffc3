#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/system/error_code.hpp>

#include "netmon/interface_info.h"
#include "netmon/observer_calls.h"
#include "netmon/wait_event.h"
#include "ovruntime/netmon.h"
#include "platform/netmon/adapters.h"

namespace OVRuntime::NetworkMonitor {

// The monitor's state and logic behind the exported owner: change detection against the
// snapshot, the observer lists, the subscriptions' callbacks and the reachability check.
class CNetworkMonitor::Core {
public:
    using CInterfaceInfo = CNetworkMonitor::CInterfaceInfo;

    Core();
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    OV_STATUSCODE Start();
    OV_STATUSCODE Stop();
    OV_STATUSCODE RegisterForNetworkChange(INetworkChangeObserver* observer);
    OV_STATUSCODE DeRegisterForNetworkChange(INetworkChangeObserver* observer);

    // The callbacks handed to the subscriptions; `context` is the core.
    static void interfaceChangeCallback(void* context, const ov::platform::ChangeRow* row,
                                        ov::platform::ChangeType type);
    static void unicastIPAddressChangeCallback(void* context, const ov::platform::ChangeRow* row,
                                               ov::platform::ChangeType type);

private:
    friend class CNetworkMonitorTestPeer;

    OV_STATUSCODE startMonitoring();
    OV_STATUSCODE stopMonitoring();
    OV_STATUSCODE enumerateInterfaces(std::vector<CInterfaceInfo>& out, unsigned int flags);
    bool isRelevantInterface(const CInterfaceInfo& info);
    OV_STATUSCODE onRoutingTableChange();
    void notifyInterfaceChange(NETIF_NOTIFY_TYPE type);
    void notifyNetworkStateChange(NETWORK_STATE state);

    OV_STATUSCODE startNetworkStateCheck();
    OV_STATUSCODE cancelNetworkStateCheck();
    void networkStateThreadProc();
    void resolveHandler(const boost::system::error_code& error,
                        const boost::asio::ip::udp::resolver::results_type& results);
    // Joins the check thread when it ends within `wait`; false when it still runs.
    bool joinProbeThread(std::chrono::milliseconds wait);

    // Flags read and written from host, notification and check threads.
    std::atomic<bool> m_stopped{true};
    boost::signals2::signal<void(NETIF_NOTIFY_TYPE)> m_interfaceSignal;
    boost::signals2::signal<void(NETWORK_STATE)> m_networkStateSignal;
    ObserverCalls m_calls;         // what deregistration waits on
    std::mutex m_probeThreadLock;  // guards m_probeThread
    std::thread m_probeThread;
    // Set by the check thread as its last step, so that a cancellation can wait for it a
    // bounded time (a thread has no timed join of its own).
    std::mutex m_probeDoneLock;
    std::condition_variable m_probeDoneCv;
    bool m_probeDone = true;
    std::atomic<std::int32_t> m_checkCounter{0};
    boost::asio::io_context m_ioService;
    CWaitEvent m_cancelEvent{true};
    std::atomic<bool> m_cancelFlag{true};
    std::atomic<NETWORK_STATE> m_networkState{NETWORK_STATE_NONE};
    std::vector<CInterfaceInfo> m_snapshot;
    std::mutex m_interfaceLock;  // held for the whole of each enumeration
    std::mutex m_changeLock;     // serialises change detection against the snapshot
    std::unique_ptr<ov::platform::IAdapterSource> m_adapterSource;
};

}  // namespace OVRuntime::NetworkMonitor
