#pragma once
#include <condition_variable>
#include <list>
#include <mutex>

namespace OVRuntime::NetworkMonitor {

// A waitable event with operating-system event semantics (auto- or manual-reset) that can be
// waited on together with another one through WaitForMultipleEvents. Each wait registers a
// private waiter with the events it waits on; Set wakes such waiters.
class CWaitEvent {
public:
    explicit CWaitEvent(bool autoReset);
    CWaitEvent(const CWaitEvent&) = delete;
    CWaitEvent& operator=(const CWaitEvent&) = delete;

    void Set();
    void Reset();

private:
    friend int WaitForMultipleEvents(CWaitEvent* events[2]);

    // Called on a waiter by the event that wakes it, under that event's state lock (locks are
    // always taken event first, then waiter).
    void wakeAsWaiter(CWaitEvent* by);
    // Reads the flags; an auto-reset event found set is cleared.
    bool testAndConsume();
    void addWaiter(CWaitEvent* waiter);
    void removeWaiter(CWaitEvent* waiter);

    // The flags, the waiter list and the woken-by event are guarded by the state lock; the
    // condition waits on the same lock, so a Set between a waiter's flag test and its wait
    // cannot be lost.
    std::condition_variable m_condition;
    bool m_setOne = false;
    bool m_setAll = false;
    const bool m_autoReset;
    std::mutex m_stateLock;
    std::list<CWaitEvent*> m_waiters;
    CWaitEvent* m_wokenBy = nullptr;
};

// Result when neither event was set within the wait.
constexpr int kWaitTimeout = 258;

// Waits until one of the two events is set or one second has passed: the index of the event
// found set (a null entry counts as set; index 0 wins when both are), kWaitTimeout, or -1 when
// the wait failed.
int WaitForMultipleEvents(CWaitEvent* events[2]);

}  // namespace OVRuntime::NetworkMonitor
