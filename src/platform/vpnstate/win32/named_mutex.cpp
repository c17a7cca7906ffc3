/*
 * Builds a lock shared between processes on a Windows kernel mutex: opening creates or joins the
 * named object, and waiting on its handle takes ownership. Ownership belongs to the thread, so the
 * one that locked must also unlock.
 */
#include "platform/vpnstate/named_mutex.h"

#include <windows.h>

#include "platform/foundation/error.h"
#include "platform/vpnstate/win32/object_security.h"

namespace ov::platform {

class NamedMutex::Native : public win32::OwnedHandle {
public:
    using OwnedHandle::OwnedHandle;
};

NamedMutex::NamedMutex(std::unique_ptr<Native> native) : m_native(std::move(native)) {}

NamedMutex::~NamedMutex() = default;

std::error_code NamedMutex::Open(const std::string& name, const ObjectTrust& trust,
                                 std::unique_ptr<NamedMutex>& out, std::string& refusal) {
    win32::CreationSecurity security(trust);
    // Created unowned, so creator and later openers alike must call Lock first.
    HANDLE mutex =
        ::CreateMutexW(security.attributes(), FALSE, win32::WideObjectName(name).c_str());
    bool created = false;
    // Relies on the last error CreateMutexW left; a refused handle is already closed here.
    if (auto e = win32::AcceptCreated(mutex, win32::kMutexHarmless, trust, refusal, created))
        return e;
    out.reset(new NamedMutex(std::make_unique<Native>(mutex)));
    return {};
}

// The owning thread succeeds again at once, and two locks need two unlocks; a timeout of 0 only
// polls.
NamedMutex::LockResult NamedMutex::Lock(unsigned long timeoutMs, std::error_code& error) {
    error.clear();
    const DWORD result = ::WaitForSingleObject(m_native->get(), timeoutMs);
    switch (result) {
        case WAIT_OBJECT_0:
            return LockResult::Acquired;
        // Unlock is still due, but the guarded data may be half-updated.
        case WAIT_ABANDONED:
            // The previous owner ended holding it; the system made us the owner.
            return LockResult::AcquiredAbandoned;
        case WAIT_TIMEOUT:
            return LockResult::TimedOut;
        default:
            // The wait's own result, as the log has always shown it.
            error = SystemError(static_cast<int>(result));
            return LockResult::Failed;
    }
}

std::error_code NamedMutex::Unlock() {
    return ::ReleaseMutex(m_native->get()) ? std::error_code() : LastSystemError();
}

}  // namespace ov::platform
