#include "platform/vpnstate/named_mutex.h"

#include <windows.h>

#include "platform/vpnstate/win32/object_security.h"

namespace ov::platform {

class NamedMutex::Native {
public:
    explicit Native(HANDLE mutex) : handle(mutex) {}
    ~Native() { ::CloseHandle(handle); }
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    HANDLE handle;
};

NamedMutex::NamedMutex(std::unique_ptr<Native> native) : native_(std::move(native)) {}

NamedMutex::~NamedMutex() = default;

int NamedMutex::Open(const std::string& name, const ObjectTrust& trust,
                     std::unique_ptr<NamedMutex>& out, std::string& refusal) {
    refusal.clear();
    win32::CreationSecurity security(trust);
    HANDLE mutex =
        ::CreateMutexW(security.attributes(), FALSE, win32::WideObjectName(name).c_str());
    if (mutex == nullptr) return static_cast<int>(::GetLastError());
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        refusal = win32::Distrust(mutex, win32::kMutexHarmless, trust);
        if (!refusal.empty()) {
            ::CloseHandle(mutex);
            return ERROR_ACCESS_DENIED;
        }
    }
    out.reset(new NamedMutex(std::make_unique<Native>(mutex)));
    return 0;
}

NamedMutex::LockResult NamedMutex::Lock(unsigned long timeoutMs, int& error) {
    error = 0;
    const DWORD result = ::WaitForSingleObject(native_->handle, timeoutMs);
    switch (result) {
        case WAIT_OBJECT_0:
            return LockResult::Acquired;
        case WAIT_ABANDONED:
            // The previous owner ended holding it; the system made us the owner.
            return LockResult::AcquiredAbandoned;
        case WAIT_TIMEOUT:
            return LockResult::TimedOut;
        default:
            error = static_cast<int>(result);
            return LockResult::Failed;
    }
}

int NamedMutex::Unlock() {
    return ::ReleaseMutex(native_->handle) ? 0 : static_cast<int>(::GetLastError());
}

}  // namespace ov::platform
