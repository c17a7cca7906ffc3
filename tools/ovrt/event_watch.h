#pragma once
// What the watching commands share: events queued by the library's threads and printed by the
// main thread, until a count is reached, a time-out ends the watch or a stop is requested.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "options.h"
#include "output.h"
#include "stop_signals.h"

namespace ov::tool {

template <typename T>
class EventQueue {
public:
    void Push(T event) {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_events.push_back(std::move(event));
        m_cv.notify_one();
    }
    std::optional<T> Pop(std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_cv.wait_for(lock, wait, [this] { return !m_events.empty(); })) return std::nullopt;
        T e = std::move(m_events.front());
        m_events.pop_front();
        return e;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<T> m_events;
};

// Prints queued events with `print` until the limits' count of them were printed (exit 0),
// their time-out passed first (exit 3) or a stop signal came (exit 0).
template <typename T, typename Print>
int WatchEvents(EventQueue<T>& queue, const StopSignals& stop, const WatchLimits& limits,
                Print print) {
    const std::optional<std::int64_t> count = limits.Count();
    const std::optional<std::int64_t> timeout = limits.Timeout();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(timeout.value_or(0));
    std::int64_t printed = 0;
    for (;;) {
        if (count && printed >= *count) return kExitOk;
        if (timeout && std::chrono::steady_clock::now() >= deadline) return kExitNothingFound;
        if (stop.Received()) return kExitOk;
        std::optional<T> e = queue.Pop(std::chrono::milliseconds(100));
        if (!e) continue;
        print(*e);
        ++printed;
    }
}

}  // namespace ov::tool
