#include "platform/vpnstate/named_event.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>

#include "platform/foundation/error.h"
#include "platform/vpnstate/linux/mapped_region.h"

namespace ov::platform {

namespace {

// The bytes in the shared object.
struct State {
    std::atomic<std::uint32_t> generation;
    std::atomic<std::uint32_t> set;
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free,
              "shared between processes, so it must not hide a lock");

// glibc has no futex wrapper. The word is in memory shared between processes, so the
// non-private operations are used.
long Futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value, const timespec* timeout) {
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, value, timeout, nullptr,
                     0);
}

}  // namespace

class NamedEvent::Native {
public:
    explicit Native(std::unique_ptr<MappedRegion> mapped)
        : region(std::move(mapped)), state(region->as<State>()) {}

    // Set and Pulse advance the generation, so a waiter present at that moment is released
    // even when the event is reset before it runs.
    void Advance(std::uint32_t setTo) {
        state->set.store(setTo, std::memory_order_release);
        state->generation.fetch_add(1, std::memory_order_acq_rel);
        Futex(&state->generation, FUTEX_WAKE, INT_MAX, nullptr);
    }

    std::unique_ptr<MappedRegion> region;
    State* state;
};

NamedEvent::NamedEvent(std::unique_ptr<Native> native) : m_native(std::move(native)) {}

NamedEvent::~NamedEvent() = default;

std::error_code NamedEvent::Open(const std::string& name, const ObjectTrust& trust,
                                 std::unique_ptr<NamedEvent>& out, std::string& refusal) {
    std::unique_ptr<MappedRegion> region;
    // Zero bytes are a valid state: generation 0, not set.
    if (auto e = MappedRegion::Open(name, sizeof(State), {}, trust, region, refusal)) return e;
    out.reset(new NamedEvent(std::make_unique<Native>(std::move(region))));
    return {};
}

std::error_code NamedEvent::Set() {
    m_native->Advance(1);
    return {};
}

std::error_code NamedEvent::Reset() {
    m_native->state->set.store(0, std::memory_order_release);
    return {};
}

std::error_code NamedEvent::Pulse() {
    m_native->Advance(0);
    return {};
}

NamedEvent::WaitResult NamedEvent::Wait(unsigned long timeoutMs, std::error_code& error) {
    error.clear();
    using Clock = std::chrono::steady_clock;
    const bool infinite = timeoutMs >= kInfinite;
    const auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : timeoutMs);
    // The generation is read before the state, so a Set or Pulse after this point is seen
    // either in the state or as a changed generation (the futex refuses to sleep on it).
    State* state = m_native->state;
    const std::uint32_t start = state->generation.load(std::memory_order_acquire);
    for (;;) {
        if (state->set.load(std::memory_order_acquire) != 0) return WaitResult::Signaled;
        if (state->generation.load(std::memory_order_acquire) != start) return WaitResult::Signaled;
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
        if (Futex(&state->generation, FUTEX_WAIT, start, timeout) != 0 && errno != EAGAIN &&
            errno != EINTR && errno != ETIMEDOUT) {
            error = LastSystemError();
            return WaitResult::Failed;
        }
    }
}

}  // namespace ov::platform
