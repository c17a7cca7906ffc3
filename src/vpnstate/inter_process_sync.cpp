/*
 * Lets processes meet on a named lock and a named event. CInterProcessSync forwards each call to
 * its Core, which holds the two objects independently. initLock must succeed before Lock and
 * Unlock, and initEvent before Wait, Signal and SignalAll; before that, and again after Unlink,
 * those calls log an error and return false. Both init methods write the one m_objectName, so it
 * names the object last initialised or attempted.
 */
#include <cerrno>
#include <chrono>
#include <thread>

#include "foundation/text_convert.h"
#include "ovruntime/logger.h"
#include "ovruntime/vpnstate.h"
#include "platform/foundation/error.h"
#include "platform/vpnstate/named_event.h"
#include "platform/vpnstate/named_mutex.h"
#include "vpnstate/inter_process_sync_core.h"
#include "vpnstate/object_names.h"

using ov::platform::NamedEvent;
using ov::platform::NamedMutex;

namespace {

// Bounds the wait in Lock, so a holder that hangs makes the call fail instead of blocking it for
// good.
constexpr unsigned long kLockTimeoutMs = 1000;

// False, logged for `function`, when the object a call needs was never opened.
template <typename Object>
bool Opened(const std::unique_ptr<Object>& object, const char* function) {
    if (object) return true;
    OV_LOG(LOG_LEVEL_ERROR, function, "Synchronization primitive not initialized");
    return false;
}

void LogWaitFailure(const char* function, const std::error_code& error) {
    OV_LOG(LOG_LEVEL_ERROR, function, "WaitForSingleObject failed - %d",
           static_cast<int>(ov::platform::ReportedNumber(error)));
}

}  // namespace

IProcessSync::~IProcessSync() = default;

CInterProcessSync::CInterProcessSync(INTER_PROCESS_ROLE role)
    : m_core(std::make_unique<Core>(role)) {}

CInterProcessSync::~CInterProcessSync() = default;

bool CInterProcessSync::initLock() {
    return m_core->initLock();
}

bool CInterProcessSync::Lock() {
    return m_core->Lock();
}

bool CInterProcessSync::Unlock() {
    return m_core->Unlock();
}

bool CInterProcessSync::Wait(unsigned long timeout) {
    return m_core->Wait(timeout);
}

bool CInterProcessSync::Signal() {
    return m_core->Signal();
}

bool CInterProcessSync::SignalAll() {
    return m_core->SignalAll();
}

bool CInterProcessSync::initEvent() {
    return m_core->initEvent();
}

bool CInterProcessSync::Unlink() {
    return m_core->Unlink();
}

const std::wstring& CInterProcessSync::objectName() const {
    return m_core->objectName();
}

INTER_PROCESS_ROLE CInterProcessSync::role() const {
    return m_core->role();
}

CInterProcessSync::Core::Core(INTER_PROCESS_ROLE role) : m_role(role) {}

CInterProcessSync::Core::~Core() {
    m_mutex.reset();
    m_event.reset();
    m_objectName.clear();
}

// Opens into a local and replaces m_mutex only on success, so a failed repeat call keeps the lock
// opened earlier. Unlike initEvent, each call opens the object anew.
bool CInterProcessSync::Core::initLock() {
    // The fixed name stands in until the full system name is known, and remains if opening fails.
    m_objectName = ov::foundation::Utf8ToWide(ov::vpnstate::kLockName);
    std::string name;
    std::unique_ptr<NamedMutex> mutex;
    if (const std::error_code error = ov::vpnstate::OpenNamedObject(
            ov::vpnstate::kLockName, "CInterProcessSync::initLock", "lock", name, mutex)) {
        OV_LOG(LOG_LEVEL_ERROR, "CInterProcessSync::initLock", "Unable to create the lock - %d",
               static_cast<int>(ov::platform::ReportedNumber(error)));
        return false;
    }
    m_objectName = ov::foundation::Utf8ToWide(name);
    m_mutex = std::move(mutex);
    return true;
}

bool CInterProcessSync::Core::initEvent() {
    // A repeat call keeps the open event and leaves m_objectName as it is, even if initLock has
    // since changed it.
    if (m_event) return true;
    m_objectName = ov::foundation::Utf8ToWide(ov::vpnstate::kEventName);
    std::string name;
    if (const std::error_code error = ov::vpnstate::OpenNamedObject(
            ov::vpnstate::kEventName, "CInterProcessSync::initEvent", "event", name, m_event)) {
        OV_LOG(LOG_LEVEL_ERROR, "CInterProcessSync::initEvent",
               "Unable to fetch the named event - %d",
               static_cast<int>(ov::platform::ReportedNumber(error)));
        return false;
    }
    m_objectName = ov::foundation::Utf8ToWide(name);
    return true;
}

// False means that the lock isn't held, so the caller must neither touch the guarded data nor call
// Unlock.
bool CInterProcessSync::Core::Lock() {
    if (!Opened(m_mutex, "CInterProcessSync::Lock")) return false;
    std::error_code error;
    switch (m_mutex->Lock(kLockTimeoutMs, error)) {
        case NamedMutex::LockResult::Acquired:
            return true;
        case NamedMutex::LockResult::AcquiredAbandoned:
            // Still a success: the caller owns the lock and must release it. The guarded data may
            // be half changed, though; CSharedMemory recognises that by its odd write count.
            OV_LOG(LOG_LEVEL_WARNING, "CInterProcessSync::Lock",
                   "The previous owner of the lock ended without releasing it; lock taken over");
            return true;
        // Not logged here, as a busy lock is no system error; CSharedMemory logs its own message
        // when Lock fails.
        case NamedMutex::LockResult::TimedOut:
            return false;
        case NamedMutex::LockResult::Failed:
            break;
    }
    LogWaitFailure("CInterProcessSync::Lock", error);
    return false;
}

bool CInterProcessSync::Core::Unlock() {
    // The platform call returns an error that tests false when all went well, hence the negation.
    // The && keeps a null pointer from being used. Signal and SignalAll work the same way.
    return Opened(m_mutex, "CInterProcessSync::Unlock") && !m_mutex->Unlock();
}

// False covers a timeout, a failed wait and an event that was never opened; a timeout is the one
// of these that leaves no log line.
bool CInterProcessSync::Core::Wait(unsigned long timeout) {
    if (!Opened(m_event, "CInterProcessSync::Wait")) return false;
    std::error_code error;
    const NamedEvent::WaitResult result = m_event->Wait(timeout, error);
    if (result == NamedEvent::WaitResult::Failed) LogWaitFailure("CInterProcessSync::Wait", error);
    return result == NamedEvent::WaitResult::Signaled;
}

bool CInterProcessSync::Core::Signal() {
    return Opened(m_event, "CInterProcessSync::Signal") && !m_event->Set();
}

bool CInterProcessSync::Core::SignalAll() {
    // One atomic pulse: every waiter inside Wait now is released, none that comes later, and
    // the event is left not set (so no set-sleep-reset window, in which a waiter that comes
    // back quickly would be released twice, is needed).
    return Opened(m_event, "CInterProcessSync::SignalAll") && !m_event->Pulse();
}

// Drops this object's hold on the lock and the event but keeps m_objectName. With m_event null
// again, a later initEvent opens the event afresh.
bool CInterProcessSync::Core::Unlink() {
    m_mutex.reset();
    m_event.reset();
    return true;
}
