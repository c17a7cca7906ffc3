#pragma once
// Helpers for the VPN state tests on both builds: settings for this process and the children
// it starts, a private object namespace per test, bounded polling.
#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <utility>

#include "support/env.h"
#include "support/waits.h"

namespace vpntest {

inline unsigned long ProcessId() {
#if defined(_WIN32)
    return ::GetCurrentProcessId();
#else
    return static_cast<unsigned long>(::getpid());
#endif
}

// Points OVRUNTIME_NAMESPACE at a name no other test uses. Process ids come round again
// (often within one run), and a test killed midway or a child of another user leaves its
// objects behind, so a random word per process keeps a later process from meeting them.
class ScopedNamespace {
public:
    ScopedNamespace() : prefix_(MakePrefix()), setting_("OVRUNTIME_NAMESPACE", prefix_) {}
    ScopedNamespace(const ScopedNamespace&) = delete;
    ScopedNamespace& operator=(const ScopedNamespace&) = delete;
    const std::string& prefix() const { return prefix_; }

private:
    static std::string MakePrefix() {
        static std::atomic<int> counter{0};
        static const unsigned int nonce = std::random_device{}();
        return "t" + std::to_string(ProcessId()) + "_" + std::to_string(nonce) + "_" +
               std::to_string(counter++) + ".";
    }

    std::string prefix_;
    ovtest::ScopedEnv setting_;  // for this process and the children it starts
};

// Polls `done` until it holds or `limit` passes (the shared wait, with this suite's limit).
template <typename Pred>
bool WaitUntil(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return ovtest::WaitUntil(std::move(done), limit);
}

}  // namespace vpntest
