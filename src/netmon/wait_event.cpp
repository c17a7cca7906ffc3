/*
 * Lets a thread wait up to one second for either of two events. WaitForMultipleEvents puts a
 * private waiter in both events' lists, tests their flags and sleeps on the waiter's own
 * condition. Set wakes waiters through wakeAsWaiter, which records the waking event, and leaves
 * its own flag set for later tests. Locks are taken event first, then waiter, so the wait never
 * holds the waiter's lock while testing an event.
 */
#include "netmon/wait_event.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace OVRuntime::NetworkMonitor {

CWaitEvent::CWaitEvent(bool autoReset) : m_autoReset(autoReset) {}

void CWaitEvent::Set() {
    std::lock_guard<std::mutex> lock(m_stateLock);
    if (m_autoReset) {
        // Waiters take turns: the first one is woken and goes to the back of the list.
        if (!m_waiters.empty()) {
            CWaitEvent* waiter = m_waiters.front();
            m_waiters.pop_front();
            waiter->wakeAsWaiter(this);
            m_waiters.push_back(waiter);
        }
        m_setOne = true;
    } else {
        for (CWaitEvent* waiter : m_waiters) waiter->wakeAsWaiter(this);
        m_setAll = true;
    }
    m_condition.notify_all();
}

void CWaitEvent::Reset() {
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_setOne = false;
    m_setAll = false;
}

void CWaitEvent::wakeAsWaiter(CWaitEvent* by) {
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_wokenBy = by;
    if (m_autoReset) {
        m_setOne = true;
        m_condition.notify_one();
    } else {
        m_setAll = true;
        m_condition.notify_all();
    }
}

bool CWaitEvent::testAndConsume() {
    std::lock_guard<std::mutex> lock(m_stateLock);
    const bool set = m_setAll || m_setOne;
    if (set && m_autoReset) {
        m_setOne = false;
        m_setAll = false;
    }
    return set;
}

void CWaitEvent::addWaiter(CWaitEvent* waiter) {
    std::lock_guard<std::mutex> lock(m_stateLock);
    m_waiters.push_back(waiter);
}

void CWaitEvent::removeWaiter(CWaitEvent* waiter) {
    std::lock_guard<std::mutex> lock(m_stateLock);
    const auto it = std::find(m_waiters.begin(), m_waiters.end(), waiter);
    if (it != m_waiters.end()) m_waiters.erase(it);
}

namespace {

constexpr int kEventCount = 2;

int searchEvents(CWaitEvent* events[kEventCount], CWaitEvent* wokenBy, bool (*test)(CWaitEvent*)) {
    // Stops at the first hit: with both events set the result is 0, and event 1 keeps its flag for
    // the next wait.
    for (int i = 0; i < kEventCount; ++i) {
        if (events[i] == nullptr || test(events[i])) return i;
    }
    // A Reset between the wake and this search clears the flag; the recorded waker still gives the
    // index.
    for (int i = 0; i < kEventCount; ++i) {
        if (wokenBy != nullptr && events[i] == wokenBy) return i;
    }
    return -1;
}

}  // namespace

int WaitForMultipleEvents(CWaitEvent* events[2]) {
    // The deadline runs on the monotonic clock so that a change of the wall clock neither
    // shortens nor stretches the one-second wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // Lives on this stack, so it must leave both lists before the function returns.
    CWaitEvent waiter(false);
    int registered = 0;
    // Undoes only completed registrations: if adding to event 1 throws, registered is 1 and only
    // event 0 is touched.
    auto unregister = [&] {
        for (int i = 0; i < registered; ++i) {
            if (events[i] != nullptr) events[i]->removeWaiter(&waiter);
        }
    };
    try {
        for (; registered < kEventCount; ++registered) {
            if (events[registered] != nullptr) events[registered]->addWaiter(&waiter);
        }
        auto test = [](CWaitEvent* e) { return e->testAndConsume(); };
        auto wokenBy = [&waiter] {
            std::lock_guard<std::mutex> lock(waiter.m_stateLock);
            return waiter.m_wokenBy;
        };
        // Test only after registering: an event set earlier had no waiter to wake, and one set
        // from now on wakes this one.
        int found = searchEvents(events, wokenBy(), test);
        if (found < 0) {
            bool woken = false;
            {
                std::unique_lock<std::mutex> lock(waiter.m_stateLock);
                woken = waiter.m_condition.wait_until(
                    lock, deadline, [&waiter] { return waiter.m_setAll || waiter.m_setOne; });
            }
            // On a timeout this search is skipped, found stays -1 and the caller gets
            // kWaitTimeout.
            if (woken) found = searchEvents(events, wokenBy(), test);
        }
        unregister();
        return found < 0 ? kWaitTimeout : found;
    } catch (const std::exception&) {
        unregister();
        return -1;
    }
}

}  // namespace OVRuntime::NetworkMonitor
