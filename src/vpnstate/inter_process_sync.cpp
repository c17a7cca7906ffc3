/*
 * Wraps a named mutex and a named event, which processes use to guard shared data and to announce
 * changes to it. The public class only forwards to its Core, which owns both objects and turns
 * platform results into true or false, logging failures on the way. initLock has to succeed before
 * Lock and Unlock, and initEvent before Wait, Signal and SignalAll; otherwise those calls log an
 * error and return false. Both init methods record their object's name in the same member, so it
 * describes the one initialised last.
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

// The longest Lock waits for another holder before it gives up, in milliseconds.
constexpr unsigned long kLockTimeoutMs = 1000;

}  // namespace

IProcessSync::~IProcessSync() = default;

// Opens nothing yet: the caller picks the lock or the event by the init method it calls.
CInterProcessSync::CInterProcessSync(INTER_PROCESS_ROLE role)
    : m_core(std::make_unique<Core>(role)) {}

// The destructor is defined here because unique_ptr needs the complete Core type to delete it.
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

// The fixed name is stored first and replaced by the full system name on success, so after a
// failed first call objectName() still tells which object was wanted. The mutex is opened into a
// local pointer, so a failed repeat leaves an earlier mutex in place, while a successful one
// replaces it.
bool CInterProcessSync::Core::initLock() {
    m_objectName = ov::foundation::Utf8ToWide(ov::vpnstate::kLockName);
    std::string name;
    std::error_code error = ov::vpnstate::NamespacedObjectName(ov::vpnstate::kLockName, name);
    std::unique_ptr<NamedMutex> mutex;
    std::string refusal;
    // A refusal text explains why an existing object was not accepted. It is only logged; the
    // error code alone decides whether the method fails.
    if (!error) error = NamedMutex::Open(name, ov::vpnstate::ProductTrust(), mutex, refusal);
    if (!refusal.empty())
        OV_LOG(LOG_LEVEL_ERROR, "CInterProcessSync::initLock", "Refusing the existing lock %s: %s",
               name.c_str(), refusal.c_str());
    if (error) {
        OV_LOG(LOG_LEVEL_ERROR, "CInterProcessSync::initLock", "Unable to create the lock - %d",
               static_cast<int>(ov::platform::ReportedNumber(error)));
        return false;
    }
    m_objectName = ov::foundation::Utf8ToWide(name);
    m_mutex = std::move(mutex);
    return true;
}

bool CInterProcessSync::Core::initEvent() {
    // An event that is already open is kept, so the reader thread can call this on every round at
    // little cost.
    if (m_event) return true;
    m_objectName = ov::foundation::Utf8ToWide(ov::vpnstate::kEventName);
    std::string name;
    std::error_code error = ov::vpnstate::NamespacedObjectName(ov::vpnstate::kEventName, name);
    std::string refusal;
    if (!error) error = NamedEvent::Open(name, ov::vpnstate::ProductTrust(), m_event, refusal);
    if (!refusal.empty())
        OV_LOG(LOG_LEVEL_ERROR, "CInterProcessSync::initEvent",
               "Refusing the existing event %s: %s", name.c_str(), refusal.c_str());
    if (error) {
        OV_LOG(LOG_LEVEL_ERROR, "CInterProcessSync::initEvent",
               "Unable to fetch the named event - %d",
               static_cast<int>(ov::platform::ReportedNumber(error)));
        return false;
    }
    m_objectName = ov::foundation::Utf8ToWide(name);
    return true;
}

bool CInterProcessSync::Core::Lock() {
    if (!m_mutex) {
        OV_LOG(LOG_LEVEL_ERROR, "CInterProcessSync::Lock",
               "Synchronization primitive not initialized");
        return false;
    }
    std::error_code error;
    // Only the Failed case leaves the switch and reaches the log below. A timeout returns false
    // without logging, so callers that care must report it themselves.
    switch (m_mutex->Lock(kLockTimeoutMs, error)) {
        case NamedMutex::LockResult::Acquired:
            return true;
        // The caller does hold the lock here and must release it as usual. The previous owner may
        // have stopped halfway through a change, so the guarded data needs its own check, such as
        // the write counter that CSharedMemory keeps.
        case NamedMutex::LockResult::AcquiredAbandoned:
            OV_LOG(LOG_LEVEL_WARNING, "CInterProcessSync::Lock",
                   "The previous owner of the lock ended without releasing it; lock taken over");
            return true;
        case NamedMutex::LockResult::TimedOut:
            return false;
        case NamedMutex::LockResult::Failed:
            break;
    }
    OV_LOG(LOG_LEVEL_ERROR, "CInterProcessSync::Lock", "WaitForSingleObject failed - %d",
           static_cast<int>(ov::platform::ReportedNumber(error)));
    return false;
}

bool CInterProcessSync::Core::Unlock() {
    if (!m_mutex) {
        OV_LOG(LOG_LEVEL_ERROR, "CInterProcessSync::Unlock",
               "Synchronization primitive not initialized");
        return false;
    }
    // The platform call's result converts to true on failure, so it is negated to report success.
    // Signal and SignalAll do the same.
    return !m_mutex->Unlock();
}

// Returns true only when the event was signalled. A timeout and a failure both give false, and
// only the failure is logged, so a loop that polls with a short timeout does not fill the log.
bool CInterProcessSync::Core::Wait(unsigned long timeout) {
    if (!m_event) {
        OV_LOG(LOG_LEVEL_ERROR, "CInterProcessSync::Wait",
               "Synchronization primitive not initialized");
        return false;
    }
    std::error_code error;
    switch (m_event->Wait(timeout, error)) {
        case NamedEvent::WaitResult::Signaled:
            return true;
        case NamedEvent::WaitResult::TimedOut:
            return false;
        case NamedEvent::WaitResult::Failed:
            break;
    }
    OV_LOG(LOG_LEVEL_ERROR, "CInterProcessSync::Wait", "WaitForSingleObject failed - %d",
           static_cast<int>(ov::platform::ReportedNumber(error)));
    return false;
}

// Sets the event, whereas SignalAll pulses it; the two are not interchangeable for waiters that
// arrive later.
bool CInterProcessSync::Core::Signal() {
    if (!m_event) {
        OV_LOG(LOG_LEVEL_ERROR, "CInterProcessSync::Signal",
               "Synchronization primitive not initialized");
        return false;
    }
    return !m_event->Set();
}

bool CInterProcessSync::Core::SignalAll() {
    if (!m_event) {
        OV_LOG(LOG_LEVEL_ERROR, "CInterProcessSync::SignalAll",
               "Synchronization primitive not initialized");
        return false;
    }
    // One atomic pulse: every waiter inside Wait now is released, none that comes later, and
    // the event is left not set (so no set-sleep-reset window, in which a waiter that comes
    // back quickly would be released twice, is needed).
    return !m_event->Pulse();
}

// Gives up this object's hold on the mutex and the event. Later calls report that they are not
// initialised until the matching init method succeeds again; the recorded name stays.
bool CInterProcessSync::Core::Unlink() {
    m_mutex.reset();
    m_event.reset();
    return true;
}
