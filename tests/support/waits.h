#pragma once
// Test support: bounded waits for a condition that another thread or process brings about.
#include <chrono>
#include <thread>

namespace ovtest {

// Polls `done` every few milliseconds for up to `limit`; true once it holds.
template <typename Pred>
bool WaitUntil(Pred done, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace ovtest
