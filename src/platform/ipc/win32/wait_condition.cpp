/*
 * Puts the lock and the condition on the system's slim lock and condition variable, each living in
 * a plain pointer member that is cast in place for every call.
 */
#include "platform/ipc/wait_condition.h"

#include <windows.h>

#include <climits>

namespace ov::platform {

// A larger system type would make these calls write past the pointer member.
static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*),
              "both are one pointer, null when initialised");

namespace {

PSRWLOCK Srw(void*& slot) {
    return reinterpret_cast<PSRWLOCK>(&slot);
}

}  // namespace

void WaitLock::lock() {
    ::AcquireSRWLockExclusive(Srw(m_lock));
}

bool WaitLock::try_lock() {
    return ::TryAcquireSRWLockExclusive(Srw(m_lock)) != 0;
}

void WaitLock::unlock() {
    ::ReleaseSRWLockExclusive(Srw(m_lock));
}

void WaitCondition::notify_one() {
    ::WakeConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&m_cond));
}

void WaitCondition::notify_all() {
    ::WakeAllConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&m_cond));
}

void WaitCondition::waitFor(WaitLock& lock, std::chrono::milliseconds timeout) {
    // Rounded up, so that a wait of less than a millisecond still sleeps; never INFINITE.
    const long long ms = timeout.count() + 1;
    // A count of 0 sleeps 1 ms, and 4294967295 or more is cut to 4294967294; wait_until reads the
    // clock again and sleeps on after a shortened wait.
    const DWORD wait =
        ms >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms);
    ::SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&m_cond), Srw(lock.m_lock),
                                wait, 0);
}

}  // namespace ov::platform
