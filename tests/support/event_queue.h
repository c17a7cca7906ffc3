#pragma once
// Test support: what callbacks report, kept in order for a test that waits for it. One thread
// (a receiver thread, a subscription, an observer) pushes; the test takes events out or waits
// until the events kept say enough. Every wait is bounded.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace ovtest {

template <typename T>
class EventQueue {
public:
    void Push(T event) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(std::move(event));
        }
        m_changed.notify_all();
    }

    // The oldest event, taken out, or nothing when none comes within `wait`.
    std::optional<T> Next(std::chrono::milliseconds wait) {
        return NextMatching([](const T&) { return true; }, wait);
    }

    // The oldest event that `match` accepts, taken out (those before it stay), or nothing when
    // none comes within `wait`.
    template <typename Match>
    std::optional<T> NextMatching(Match match, std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(m_mutex);
        std::optional<T> out;
        m_changed.wait_for(lock, wait, [&] {
            const auto it = std::find_if(m_events.begin(), m_events.end(), match);
            if (it == m_events.end()) return false;
            out = std::move(*it);
            m_events.erase(it);
            return true;
        });
        return out;
    }

    // Whether `holds(events)` comes true, over the events kept (none is taken), within `wait`.
    // `holds` runs under the queue's lock, so it may also read and change state of its caller
    // that only such calls touch.
    template <typename Holds>
    bool WaitUntil(Holds holds, std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(
            lock, wait, [&] { return holds(static_cast<const std::deque<T>&>(m_events)); });
    }

    // What `read(events)` returns, under the queue's lock.
    template <typename Read>
    auto With(Read read) const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return read(m_events);
    }

    std::vector<T> Events() const {
        return With([](const std::deque<T>& events) {
            return std::vector<T>(events.begin(), events.end());
        });
    }

    std::size_t Size() const {
        return With([](const std::deque<T>& events) { return events.size(); });
    }

    template <typename Match>
    std::size_t Count(Match match) const {
        return With([&](const std::deque<T>& events) {
            return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), match));
        });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<T> m_events;
};

}  // namespace ovtest
