#pragma once
// A reader-writer lock whose readers do not contend with each other: each thread takes the
// shared side of one of several locks (its own cache line), a writer takes all of them in
// order. Cache hits on many threads then cost what one thread's do; a store, which follows a
// file digest anyway, pays for the extra locks. Small enough to keep here rather than pull in
// a concurrency library for it.
#include <atomic>
#include <cstddef>
#include <shared_mutex>

#include "platform/foundation/thread_local.h"

namespace ov::integrity {

class StripedSharedMutex {
public:
    void lock() {
        for (Stripe& s : m_stripes) s.mutex.lock();
    }
    void unlock() {
        for (std::size_t i = kStripes; i-- > 0;) m_stripes[i].mutex.unlock();
    }
    void lock_shared() { m_stripes[ThreadStripe()].mutex.lock_shared(); }
    void unlock_shared() { m_stripes[ThreadStripe()].mutex.unlock_shared(); }

private:
    static constexpr std::size_t kStripes = 16;

    struct alignas(64) Stripe {
        std::shared_mutex mutex;
    };

    // The same stripe for every call of one thread, so that each unlock_shared meets its lock.
    static std::size_t ThreadStripe() {
        static std::atomic<std::size_t> next{0};
        OV_THREAD_LOCAL_NODEBUG thread_local const std::size_t stripe =
            next.fetch_add(1, std::memory_order_relaxed) % kStripes;
        return stripe;
    }

    Stripe m_stripes[kStripes];
};

}  // namespace ov::integrity
