#include "netmon/observer_calls.h"

#include <algorithm>

namespace OVRuntime::NetworkMonitor {

void ObserverCalls::Add(const void* observer) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_registered.push_back(observer);
}

void ObserverCalls::Remove(const void* observer) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_registered.erase(std::remove(m_registered.begin(), m_registered.end(), observer),
                       m_registered.end());
    const std::thread::id self = std::this_thread::get_id();
    m_idle.wait(lock, [&] {
        return std::none_of(m_running.begin(), m_running.end(), [&](const auto& call) {
            return call.first == observer && call.second != self;
        });
    });
}

bool ObserverCalls::enter(const void* observer) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (std::find(m_registered.begin(), m_registered.end(), observer) == m_registered.end())
        return false;
    m_running.emplace_back(observer, std::this_thread::get_id());
    return true;
}

void ObserverCalls::leave(const void* observer) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto call = std::find(m_running.begin(), m_running.end(),
                                std::make_pair(observer, std::this_thread::get_id()));
    if (call != m_running.end()) m_running.erase(call);
    m_idle.notify_all();
}

}  // namespace OVRuntime::NetworkMonitor
