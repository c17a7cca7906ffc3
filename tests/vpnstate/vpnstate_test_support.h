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

#include "support/waits.h"

namespace vpntest {

// Sets an environment variable (empty: unset) for this process and the children it starts.
inline void SetEnv(const char* name, const std::string& value) {
#if defined(_WIN32)
    _putenv_s(name, value.c_str());
    ::SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
#else
    if (value.empty()) {
        ::unsetenv(name);
    } else {
        ::setenv(name, value.c_str(), 1);
    }
#endif
}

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
    ScopedNamespace() {
        static std::atomic<int> counter{0};
        static const unsigned int nonce = std::random_device{}();
        prefix_ = "t" + std::to_string(ProcessId()) + "_" + std::to_string(nonce) + "_" +
                  std::to_string(counter++) + ".";
        SetEnv("OVRUNTIME_NAMESPACE", prefix_);
    }
    ~ScopedNamespace() { SetEnv("OVRUNTIME_NAMESPACE", ""); }
    ScopedNamespace(const ScopedNamespace&) = delete;
    ScopedNamespace& operator=(const ScopedNamespace&) = delete;
    const std::string& prefix() const { return prefix_; }

private:
    std::string prefix_;
};

// Polls `done` until it holds or `limit` passes (the shared wait, with this suite's limit).
template <typename Pred>
bool WaitUntil(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return ovtest::WaitUntil(std::move(done), limit);
}

}  // namespace vpntest
