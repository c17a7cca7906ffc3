#pragma once
#include <memory>
#include <string>

#include "platform/vpnstate/shared_region.h"

namespace ov::platform {

// A named lock shared between processes, recursive for its owning thread. A holder that dies
// leaves it to the next waiter, which is told so.
// Linux: a robust, recursive, process-shared mutex in a small shared object of its own.
// Windows: a named mutex.
class NamedMutex {
public:
    enum class LockResult { Acquired, AcquiredAbandoned, TimedOut, Failed };

    // 0 or the system's error code; an existing object `trust` refuses gives EACCES
    // (ERROR_ACCESS_DENIED on Windows) and `refusal`.
    static int Open(const std::string& name, const ObjectTrust& trust,
                    std::unique_ptr<NamedMutex>& out, std::string& refusal);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Waits at most `timeoutMs`. An abandoned mutex is made consistent and counts as taken.
    // `error` receives the system's code (or the wait's own result) on Failed.
    LockResult Lock(unsigned long timeoutMs, int& error);
    // 0 or the system's error code (EPERM, ERROR_NOT_OWNER, when the caller does not hold it).
    int Unlock();

    class Native;

private:
    explicit NamedMutex(std::unique_ptr<Native> native);

    std::unique_ptr<Native> native_;
};

}  // namespace ov::platform
