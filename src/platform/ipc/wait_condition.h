#pragma once
// The lock and condition a caller parks on while it waits for its response, and that the
// receiver thread wakes it by. Linux: the standard ones. Windows: the system's slim lock and
// condition variable, as the standard ones of this toolchain stand on semaphores, each wake a
// round trip to the kernel object (and under Wine to its server) where these need none while
// nobody contends. Either meets the standard library's Lockable, for std::unique_lock.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ov::platform {

#if defined(_WIN32)

class WaitLock {
public:
    WaitLock() = default;
    WaitLock(const WaitLock&) = delete;
    WaitLock& operator=(const WaitLock&) = delete;
    void lock();
    bool try_lock();
    void unlock();

private:
    friend class WaitCondition;
    void* m_lock = nullptr;  // an SRWLOCK, which is one pointer initialised to null
};

class WaitCondition {
public:
    WaitCondition() = default;
    WaitCondition(const WaitCondition&) = delete;
    WaitCondition& operator=(const WaitCondition&) = delete;
    void notify_one();
    void notify_all();
    // As std::condition_variable's: true when `done()` holds on return, false on timeout.
    template <typename Clock, typename Duration, typename Done>
    bool wait_until(std::unique_lock<WaitLock>& lock,
                    const std::chrono::time_point<Clock, Duration>& until, Done done) {
        while (!done()) {
            const auto now = Clock::now();
            if (now >= until) return false;
            waitFor(*lock.mutex(),
                    std::chrono::duration_cast<std::chrono::milliseconds>(until - now));
        }
        return true;
    }

private:
    // Sleeps on the held `lock` for about `timeout` at most (rounded up to a millisecond), or
    // until woken; spurious returns are allowed.
    void waitFor(WaitLock& lock, std::chrono::milliseconds timeout);
    void* m_cond = nullptr;  // a CONDITION_VARIABLE, one pointer initialised to null
};

#else

using WaitLock = std::mutex;
using WaitCondition = std::condition_variable;

#endif

}  // namespace ov::platform
