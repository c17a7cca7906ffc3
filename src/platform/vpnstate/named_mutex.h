#pragma once
#include <memory>
#include <string>
#include <system_error>

#include "platform/vpnstate/shared_region.h"

namespace ov::platform {

// A named lock shared between processes, recursive for its owning thread. A holder that dies
// leaves it to the next waiter, which is told so.
// Linux: a robust, recursive, process-shared mutex in a small shared object of its own.
// Windows: a named mutex.
class NamedMutex {
public:
    enum class LockResult { Acquired, AcquiredAbandoned, TimedOut, Failed };

    // No error, or the system's; an existing object `trust` refuses gives the system's
    // access-denied error and `refusal`.
    static std::error_code Open(const std::string& name, const ObjectTrust& trust,
                                std::unique_ptr<NamedMutex>& out, std::string& refusal);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Waits at most `timeoutMs`. An abandoned mutex is made consistent and counts as taken.
    // `error` receives the system's code (or the wait's own result) on Failed.
    LockResult Lock(unsigned long timeoutMs, std::error_code& error);
    // No error, or the system's (its not-owner error when the caller does not hold it).
    std::error_code Unlock();

    class Native;

private:
    explicit NamedMutex(std::unique_ptr<Native> native);

    std::unique_ptr<Native> m_native;
};

}  // namespace ov::platform
