#pragma once
#include <memory>
#include <string>

#include "platform/vpnstate/shared_region.h"

namespace ov::platform {

// A named manual-reset event shared between processes. A pulse releases the waiters present at
// that moment and leaves the event not set; a waiter that starts afterwards waits for the next.
// Linux: a state word and a generation counter in a small shared object, waited on with a
// futex. Windows: a named manual-reset event, pulsed with PulseEvent.
class NamedEvent {
public:
    enum class WaitResult { Signaled, TimedOut, Failed };
    static constexpr unsigned long kInfinite = 0xFFFFFFFFUL;

    // 0 or the system's error code; an existing object `trust` refuses gives EACCES
    // (ERROR_ACCESS_DENIED on Windows) and `refusal`. A new event is not set.
    static int Open(const std::string& name, const ObjectTrust& trust,
                    std::unique_ptr<NamedEvent>& out, std::string& refusal);
    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    // Each returns 0 or the system's error code.
    int Set();
    int Reset();
    // Releases exactly the waiters present, leaves the event not set.
    int Pulse();
    // Waits at most `timeoutMs` (kInfinite: no limit) for the event to be set or pulsed.
    WaitResult Wait(unsigned long timeoutMs, int& error);

    class Native;

private:
    explicit NamedEvent(std::unique_ptr<Native> native);

    std::unique_ptr<Native> native_;
};

}  // namespace ov::platform
