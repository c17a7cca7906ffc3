#pragma once
#include <memory>
#include <string>
#include <system_error>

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

    // No error, or the system's; an existing object `trust` refuses gives the system's
    // access-denied error and `refusal`. A new event is not set.
    static std::error_code Open(const std::string& name, const ObjectTrust& trust,
                                std::unique_ptr<NamedEvent>& out, std::string& refusal);
    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    // Each returns no error or the system's.
    std::error_code Set();
    std::error_code Reset();
    // Releases exactly the waiters present, leaves the event not set.
    std::error_code Pulse();
    // Waits at most `timeoutMs` (kInfinite: no limit) for the event to be set or pulsed.
    // `error` receives the system's code (or the wait's own result) on Failed.
    WaitResult Wait(unsigned long timeoutMs, std::error_code& error);

    class Native;

private:
    explicit NamedEvent(std::unique_ptr<Native> native);

    std::unique_ptr<Native> m_native;
};

}  // namespace ov::platform
