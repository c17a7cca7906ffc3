#pragma once
// CNetworkMonitor of ovruntime/netmon.h over the C interface (see ovruntime/over_c/mode.h).
// Each registration of a program's INetworkChangeObserver is one ov_netmon_observer whose
// callbacks have the object as their context; the library's lifetime rules for those
// (ov_netmon_unobserve) are the monitor's rules for the observer. Standard C++17 only.
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "ovruntime/over_c/capi.h"

namespace ov::over_c {

// The C callbacks of one registration, forwarding to the observer. An exception the program's
// observer throws ends there: nothing crosses into the library's notification or check thread.
// Neither touches the observer after its call, which may have deregistered and destroyed it.
struct NetmonBridge {
    using INetworkChangeObserver = OVRuntime::NetworkMonitor::INetworkChangeObserver;

    static void OV_CALL InterfaceChange(void* context, std::int32_t change) {
        try {
            static_cast<INetworkChangeObserver*>(context)->OnInterfaceChange(
                static_cast<OVRuntime::NetworkMonitor::NETIF_NOTIFY_TYPE>(change));
        } catch (...) {
        }
    }
    static void OV_CALL NetworkState(void* context, std::int32_t state) {
        try {
            static_cast<INetworkChangeObserver*>(context)->OnNetworkStateChange(
                static_cast<OVRuntime::NetworkMonitor::NETWORK_STATE>(state));
        } catch (...) {
        }
    }
    // In the order of the C struct's fields, which its layout fixes.
    static ov_netmon_callbacks For(INetworkChangeObserver* observer) {
        return ov_netmon_callbacks{sizeof(ov_netmon_callbacks), &InterfaceChange, &NetworkState,
                                   observer};
    }
};

}  // namespace ov::over_c

namespace OVRuntime::NetworkMonitor {

class CNetworkMonitor {
public:
    class CInterfaceInfo;

    // The program's stand-in for the library's process-wide monitor, which holds only the
    // program's registrations. Never destroyed: an observer destroyed late in the program's
    // exit still finds it.
    static CNetworkMonitor& GetInstance() {
        static CNetworkMonitor* const instance = new CNetworkMonitor;
        return *instance;
    }

    OV_STATUSCODE Start() { return ov::over_c::Status(ov_netmon_start()); }
    OV_STATUSCODE Stop() { return ov::over_c::Status(ov_netmon_stop()); }

    OV_STATUSCODE RegisterForNetworkChange(INetworkChangeObserver* observer) {
        if (observer == nullptr) return OV_E_INVALID_PARAMETER;
        const ov_netmon_callbacks c = ov::over_c::NetmonBridge::For(observer);
        try {
            // Held across the registration, so that the observer, called at once on another
            // thread, finds itself listed when it deregisters; ov_netmon_register waits for no
            // callback, and the room is made first, so that nothing throws once it is done.
            const std::lock_guard<std::mutex> lock(m_lock);
            m_registrations.reserve(m_registrations.size() + 1);
            ov_netmon_observer* handle = nullptr;
            const std::int32_t status = ov_netmon_register(&c, &handle);
            if (status != OV_S_OK) return ov::over_c::Status(status);
            m_registrations.emplace_back(observer, handle);
        } catch (...) {
            return OV_E_FAIL;
        }
        return OV_S_OK;
    }

    OV_STATUSCODE DeRegisterForNetworkChange(INetworkChangeObserver* observer) {
        if (observer == nullptr) return OV_E_INVALID_PARAMETER;
        // One registration at a time, each ended outside the lock: ov_netmon_unobserve waits
        // for a call under way on another thread, which may itself register or deregister.
        try {
            while (ov_netmon_observer* handle = take(observer)) ov_netmon_unobserve(handle);
        } catch (...) {
            return OV_E_FAIL;  // the lock could not be taken
        }
        return OV_S_OK;
    }

    ~CNetworkMonitor() = default;
    CNetworkMonitor(const CNetworkMonitor&) = delete;
    CNetworkMonitor& operator=(const CNetworkMonitor&) = delete;

    class Core;

private:
    CNetworkMonitor() = default;

    // Removes one registration of `observer` from the list; null when none is left.
    ov_netmon_observer* take(const INetworkChangeObserver* observer) {
        const std::lock_guard<std::mutex> lock(m_lock);
        for (std::size_t i = 0; i < m_registrations.size(); ++i) {
            if (m_registrations[i].first != observer) continue;
            ov_netmon_observer* handle = m_registrations[i].second;
            m_registrations.erase(m_registrations.begin() + static_cast<std::ptrdiff_t>(i));
            return handle;
        }
        return nullptr;
    }

    std::mutex m_lock;  // guards m_registrations
    std::vector<std::pair<const INetworkChangeObserver*, ov_netmon_observer*>> m_registrations;
};

// An observer destroyed while registered is deregistered first (what the exported class
// leaves to the program), so that no call reaches it once it is gone; one deregistered
// already costs a look at the list.
inline INetworkChangeObserver::~INetworkChangeObserver() {
    try {
        CNetworkMonitor::GetInstance().DeRegisterForNetworkChange(this);
    } catch (...) {
        // Only the stand-in's first allocation can throw, and then nothing was registered.
    }
}

}  // namespace OVRuntime::NetworkMonitor
