#include "platform/vpnstate/named_event.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>

namespace ov::platform {

namespace {

// glibc has no futex wrapper. The word is in memory shared between processes, so the
// non-private operations are used.
long Futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value, const timespec* timeout) {
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, value, timeout, nullptr,
                     0);
}

}  // namespace

NamedEvent::NamedEvent(std::unique_ptr<SharedRegion> region, State* state)
    : region_(std::move(region)), state_(state) {}

NamedEvent::~NamedEvent() {
    SharedRegion::Unmap(state_, region_->size());
}

int NamedEvent::Open(const std::string& name, const ObjectTrust& trust,
                     std::unique_ptr<NamedEvent>& out, std::string& refusal) {
    std::unique_ptr<SharedRegion> region;
    bool created = false;
    // Zero bytes are a valid state: generation 0, not set.
    if (int e = SharedRegion::Open(name, sizeof(State), {}, trust, region, created, refusal);
        e != 0)
        return e;
    void* view = nullptr;
    if (int e = region->Map(view); e != 0) return e;
    out.reset(new NamedEvent(std::move(region), static_cast<State*>(view)));
    return 0;
}

void NamedEvent::WakeAll() {
    Futex(&state_->generation, FUTEX_WAKE, INT_MAX, nullptr);
}

void NamedEvent::Set() {
    state_->set.store(1, std::memory_order_release);
    state_->generation.fetch_add(1, std::memory_order_acq_rel);
    WakeAll();
}

void NamedEvent::Reset() {
    state_->set.store(0, std::memory_order_release);
}

void NamedEvent::Pulse() {
    state_->set.store(0, std::memory_order_release);
    state_->generation.fetch_add(1, std::memory_order_acq_rel);
    WakeAll();
}

NamedEvent::WaitResult NamedEvent::Wait(unsigned long timeoutMs, int& error) {
    error = 0;
    using Clock = std::chrono::steady_clock;
    const bool infinite = timeoutMs >= kInfinite;
    const auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : timeoutMs);
    // The generation is read before the state, so a Set or Pulse after this point is seen
    // either in the state or as a changed generation (the futex refuses to sleep on it).
    const std::uint32_t start = state_->generation.load(std::memory_order_acquire);
    for (;;) {
        if (state_->set.load(std::memory_order_acquire) != 0) return WaitResult::Signaled;
        if (state_->generation.load(std::memory_order_acquire) != start)
            return WaitResult::Signaled;
        timespec rel{};
        const timespec* timeout = nullptr;
        if (!infinite) {
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) return WaitResult::TimedOut;
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            rel.tv_sec = static_cast<time_t>(ns / 1000000000L);
            rel.tv_nsec = static_cast<long>(ns % 1000000000L);
            timeout = &rel;
        }
        if (Futex(&state_->generation, FUTEX_WAIT, start, timeout) != 0 && errno != EAGAIN &&
            errno != EINTR && errno != ETIMEDOUT) {
            error = errno;
            return WaitResult::Failed;
        }
    }
}

}  // namespace ov::platform
