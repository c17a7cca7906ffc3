#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "capi/capi_support.h"
#include "ovruntime/netmon.h"

using OVRuntime::NetworkMonitor::CNetworkMonitor;

// Forwards the monitor's events to the C callbacks and knows which threads are inside one, so
// that ov_netmon_unobserve can wait for a callback under way on another thread (the monitor's
// deregistration stops new calls, not one that has begun) and, called from a callback, leave
// the freeing to the callback's end.
struct ov_netmon_observer final : OVRuntime::NetworkMonitor::INetworkChangeObserver {
    explicit ov_netmon_observer(const ov_netmon_callbacks& c) : callbacks(c) {}

    void OnInterfaceChange(OVRuntime::NetworkMonitor::NETIF_NOTIFY_TYPE type) override {
        deliver(callbacks.on_interface_change, type);
    }
    void OnNetworkStateChange(OVRuntime::NetworkMonitor::NETWORK_STATE state) override {
        deliver(callbacks.on_network_state, state);
    }

    // After deregistration: no callback starts any more; returns once none runs on another
    // thread. True when the caller may free the observer, false when a callback of this very
    // thread is under way (it frees the observer as it returns).
    bool close() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_closed = true;
        const std::thread::id self = std::this_thread::get_id();
        m_idle.wait(lock, [&] {
            return std::all_of(m_running.begin(), m_running.end(),
                               [&](std::thread::id id) { return id == self; });
        });
        if (m_running.empty()) return true;
        m_freeOnReturn = true;
        return false;
    }

    // Held by value, so the caller's struct may go once observe returns; what its context points
    // to must last as long as callbacks can come.
    ov_netmon_callbacks callbacks;

private:
    void deliver(void(OV_CALL* callback)(void*, std::int32_t), std::int32_t value) {
        if (callback == nullptr) return;
        const std::thread::id self = std::this_thread::get_id();
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_closed) return;
            m_running.push_back(self);
        }
        callback(callbacks.context, value);
        bool free = false;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_running.erase(std::find(m_running.begin(), m_running.end(), self));
            free = m_freeOnReturn &&
                   std::find(m_running.begin(), m_running.end(), self) == m_running.end();
            m_idle.notify_all();
        }
        if (free) delete this;
    }

    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::vector<std::thread::id> m_running;  // one entry per callback under way
    bool m_closed = false;
    bool m_freeOnReturn = false;
};

namespace {

// A new registration of `callbacks` in *observer; the monitor is left as it is.
std::int32_t Register(const ov_netmon_callbacks* callbacks, ov_netmon_observer** observer) {
    if (callbacks == nullptr || callbacks->struct_size < sizeof(ov_netmon_callbacks) ||
        observer == nullptr)
        return OV_E_INVALID_PARAMETER;
    *observer = nullptr;
    return ov::capi::Guarded([&] {
        auto handle = std::make_unique<ov_netmon_observer>(*callbacks);
        const OV_STATUSCODE status =
            CNetworkMonitor::GetInstance().RegisterForNetworkChange(handle.get());
        if (status == OV_S_OK) *observer = handle.release();
        return static_cast<std::int32_t>(status);
    });
}

}  // namespace

extern "C" {

std::int32_t OV_CALL ov_netmon_register(const ov_netmon_callbacks* callbacks,
                                        ov_netmon_observer** observer) {
    return Register(callbacks, observer);
}

std::int32_t OV_CALL ov_netmon_observe(const ov_netmon_callbacks* callbacks,
                                       ov_netmon_observer** observer) {
    const std::int32_t registered = Register(callbacks, observer);
    if (registered != OV_S_OK) return registered;
    const std::int32_t started = ov_netmon_start();
    if (started == OV_S_OK || started == OV_E_ALREADY_STARTED) return OV_S_OK;
    ov_netmon_unobserve(*observer);
    *observer = nullptr;
    return started;
}

void OV_CALL ov_netmon_unobserve(ov_netmon_observer* observer) {
    if (observer == nullptr) return;
    CNetworkMonitor::GetInstance().DeRegisterForNetworkChange(observer);
    if (observer->close()) delete observer;
}

std::int32_t OV_CALL ov_netmon_start(void) {
    return ov::capi::Guarded([] { return CNetworkMonitor::GetInstance().Start(); });
}

std::int32_t OV_CALL ov_netmon_stop(void) {
    return ov::capi::Guarded([] { return CNetworkMonitor::GetInstance().Stop(); });
}

}  // extern "C"
