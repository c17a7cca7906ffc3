#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/vpnstate/shared_region.h"

namespace ov::platform {

// A named manual-reset event shared between processes: a state word and a generation counter
// in a small shared object, waited on with a futex. Set and Pulse advance the generation, so a
// waiter present at that moment is released even when the event is reset before it runs; a
// waiter that starts afterwards waits for the next one.
class NamedEvent {
public:
    enum class WaitResult { Signaled, TimedOut, Failed };
    static constexpr unsigned long kInfinite = 0xFFFFFFFFUL;

    // 0 or an errno value; an existing object `trust` refuses gives EACCES and `refusal`. A
    // new event is not set.
    static int Open(const std::string& name, const ObjectTrust& trust,
                    std::unique_ptr<NamedEvent>& out, std::string& refusal);
    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    void Set();
    void Reset();
    // Releases exactly the waiters present, leaves the event not set.
    void Pulse();
    // Waits at most `timeoutMs` (kInfinite: no limit) for the event to be set or pulsed.
    WaitResult Wait(unsigned long timeoutMs, int& error);

    struct State {
        std::atomic<std::uint32_t> generation;
        std::atomic<std::uint32_t> set;
    };
    static_assert(std::atomic<std::uint32_t>::is_always_lock_free,
                  "shared between processes, so it must not hide a lock");

private:
    NamedEvent(std::unique_ptr<SharedRegion> region, State* state);
    void WakeAll();

    std::unique_ptr<SharedRegion> region_;
    State* state_;
};

}  // namespace ov::platform
