#pragma once
// Test support: bounded waits for a condition that another thread or process brings about.
#include <chrono>
#include <optional>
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

// Takes items with `next(left)`, `left` the time that remains of `wait`, until `accept` holds
// for one, which it returns; nothing once `next` gives nothing or `wait` has passed. `next`
// returns a std::optional, and waits for an item no longer than it is given.
template <typename Next, typename Accept>
auto NextAccepted(std::chrono::milliseconds wait, Next next, Accept accept)
    -> decltype(next(wait)) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto item = next(left);
        if (!item || accept(*item)) return item;
    }
}

}  // namespace ovtest
