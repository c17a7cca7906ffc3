#include "platform/vpnstate/named_mutex.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

#include "platform/foundation/error.h"
#include "platform/vpnstate/linux/mapped_region.h"

#if defined(__SANITIZE_THREAD__)
#include <chrono>
#include <thread>
#endif

namespace ov::platform {

namespace {

// The bytes in the shared object.
struct Shared {
    pthread_mutex_t mutex;
};

}  // namespace

class NamedMutex::Native {
public:
    // The mutex is never destroyed: other processes may still use it; the memory goes with the
    // last user.
    explicit Native(std::unique_ptr<MappedRegion> mapped)
        : region(std::move(mapped)), shared(region->as<Shared>()) {}

    std::unique_ptr<MappedRegion> region;
    Shared* shared;
};

namespace {

// Passed to SharedRegion::Open, which runs it only when this process created the object. Robust
// makes a dead holder show up as EOWNERDEAD instead of blocking waiters for good; recursive lets
// the owning thread lock again.
void InitialiseMutex(void* memory) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&static_cast<Shared*>(memory)->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

#if !defined(__SANITIZE_THREAD__)
timespec DeadlineAfter(clockid_t clock, unsigned long timeoutMs) {
    timespec t{};
    clock_gettime(clock, &t);
    t.tv_sec += static_cast<time_t>(timeoutMs / 1000);
    t.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    // Both addends are below one second, so a single carry is enough: 1500 ms after 10.7 s gives
    // 11 s and 1,200,000,000 ns, normalised to 12.2 s.
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}
#endif

int TimedLock(pthread_mutex_t* m, unsigned long timeoutMs) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's timed-lock interceptor does not count an abandoned mutex as taken;
    // its try-lock interceptor does, so a sanitizer build polls with that instead.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Tried before the deadline is checked, so a zero timeout still makes one attempt.
        // EOWNERDEAD also leaves the loop, since it means the lock was taken.
        const int rc = pthread_mutex_trylock(m);
        if (rc != EBUSY) return rc;
        if (std::chrono::steady_clock::now() >= deadline) return ETIMEDOUT;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
#else
    // The deadline and the wait must use the same clock; the monotonic one is unaffected by
    // changes to the system time.
    const timespec deadline = DeadlineAfter(CLOCK_MONOTONIC, timeoutMs);
    return pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &deadline);
#endif
}

}  // namespace

NamedMutex::NamedMutex(std::unique_ptr<Native> native) : m_native(std::move(native)) {}

NamedMutex::~NamedMutex() = default;

std::error_code NamedMutex::Open(const std::string& name, const ObjectTrust& trust,
                                 std::unique_ptr<NamedMutex>& out, std::string& refusal) {
    std::unique_ptr<MappedRegion> region;
    if (auto e = MappedRegion::Open(name, sizeof(Shared), InitialiseMutex, trust, region, refusal))
        return e;
    out.reset(new NamedMutex(std::make_unique<Native>(std::move(region))));
    return {};
}

NamedMutex::LockResult NamedMutex::Lock(unsigned long timeoutMs, std::error_code& error) {
    error.clear();
    pthread_mutex_t* mutex = &m_native->shared->mutex;
    const int rc = TimedLock(mutex, timeoutMs);
    switch (rc) {
        case 0:
            return LockResult::Acquired;
        case ETIMEDOUT:
            return LockResult::TimedOut;
        case EOWNERDEAD:
            // The previous holder died holding it; we own it now and the guarded bytes are as
            // that holder left them.
            if (const int e = pthread_mutex_consistent(mutex); e != 0) {
                pthread_mutex_unlock(mutex);
                error = SystemError(e);
                return LockResult::Failed;
            }
            return LockResult::AcquiredAbandoned;
        default:
            error = SystemError(rc);
            return LockResult::Failed;
    }
}

// Each successful Lock, abandoned or not, needs its own Unlock on the same thread.
std::error_code NamedMutex::Unlock() {
    if (const int e = pthread_mutex_unlock(&m_native->shared->mutex); e != 0) return SystemError(e);
    return {};
}

}  // namespace ov::platform
