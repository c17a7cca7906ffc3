#include <memory>

#include "capi/capi_support.h"
#include "ovruntime/netmon.h"

using OVRuntime::NetworkMonitor::CNetworkMonitor;

struct ov_netmon_observer final : OVRuntime::NetworkMonitor::INetworkChangeObserver {
    explicit ov_netmon_observer(const ov_netmon_callbacks& c) : callbacks(c) {}

    void OnInterfaceChange(OVRuntime::NetworkMonitor::NETIF_NOTIFY_TYPE type) override {
        if (callbacks.on_interface_change != nullptr)
            callbacks.on_interface_change(callbacks.context, type);
    }
    void OnNetworkStateChange(OVRuntime::NetworkMonitor::NETWORK_STATE state) override {
        if (callbacks.on_network_state != nullptr)
            callbacks.on_network_state(callbacks.context, state);
    }

    ov_netmon_callbacks callbacks;
};

extern "C" {

std::int32_t OV_CALL ov_netmon_observe(const ov_netmon_callbacks* callbacks,
                                       ov_netmon_observer** observer) {
    if (callbacks == nullptr || callbacks->struct_size < sizeof(ov_netmon_callbacks) ||
        observer == nullptr)
        return OV_E_INVALID_PARAMETER;
    *observer = nullptr;
    return ov::capi::Guarded([&] {
        auto handle = std::make_unique<ov_netmon_observer>(*callbacks);
        CNetworkMonitor& monitor = CNetworkMonitor::GetInstance();
        OV_STATUSCODE status = monitor.RegisterForNetworkChange(handle.get());
        if (status != OV_S_OK) return static_cast<std::int32_t>(status);
        status = monitor.Start();
        if (status != OV_S_OK && status != OV_E_ALREADY_STARTED) {
            monitor.DeRegisterForNetworkChange(handle.get());
            return static_cast<std::int32_t>(status);
        }
        *observer = handle.release();
        return static_cast<std::int32_t>(OV_S_OK);
    });
}

void OV_CALL ov_netmon_unobserve(ov_netmon_observer* observer) {
    if (observer == nullptr) return;
    CNetworkMonitor::GetInstance().DeRegisterForNetworkChange(observer);
    delete observer;
}

std::int32_t OV_CALL ov_netmon_stop(void) {
    return ov::capi::Guarded([] { return CNetworkMonitor::GetInstance().Stop(); });
}

}  // extern "C"
