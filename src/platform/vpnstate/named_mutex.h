#pragma once
#include <memory>
#include <string>

#include "platform/vpnstate/shared_region.h"

namespace ov::platform {

// A named lock shared between processes: a robust, recursive, process-shared mutex in a small
// shared object of its own. A holder that dies leaves it to the next waiter, which is told so.
class NamedMutex {
public:
    enum class LockResult { Acquired, AcquiredAbandoned, TimedOut, Failed };
    struct Shared;  // the bytes in the shared object

    // 0 or an errno value; an existing object `trust` refuses gives EACCES and `refusal`.
    static int Open(const std::string& name, const ObjectTrust& trust,
                    std::unique_ptr<NamedMutex>& out, std::string& refusal);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Waits at most `timeoutMs`. An abandoned mutex is made consistent and counts as taken.
    // `error` receives the system's code on Failed.
    LockResult Lock(unsigned long timeoutMs, int& error);
    // 0 or an errno value (EPERM when the caller does not hold it).
    int Unlock();

private:
    NamedMutex(std::unique_ptr<SharedRegion> region, Shared* shared);

    std::unique_ptr<SharedRegion> region_;
    Shared* shared_;
};

}  // namespace ov::platform
