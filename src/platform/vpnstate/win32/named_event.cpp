#include "platform/vpnstate/named_event.h"

#include <windows.h>

#include "platform/foundation/error.h"
#include "platform/vpnstate/win32/object_security.h"

namespace ov::platform {

class NamedEvent::Native : public win32::OwnedHandle {
public:
    using OwnedHandle::OwnedHandle;
};

NamedEvent::NamedEvent(std::unique_ptr<Native> native) : m_native(std::move(native)) {}

NamedEvent::~NamedEvent() = default;

std::error_code NamedEvent::Open(const std::string& name, const ObjectTrust& trust,
                                 std::unique_ptr<NamedEvent>& out, std::string& refusal) {
    // Manual reset, not set.
    win32::CreationSecurity security(trust);
    HANDLE event =
        ::CreateEventW(security.attributes(), TRUE, FALSE, win32::WideObjectName(name).c_str());
    bool created = false;
    if (auto e = win32::AcceptCreated(event, win32::kEventHarmless, trust, refusal, created))
        return e;
    out.reset(new NamedEvent(std::make_unique<Native>(event)));
    return {};
}

std::error_code NamedEvent::Set() {
    return ::SetEvent(m_native->get()) ? std::error_code() : LastSystemError();
}

std::error_code NamedEvent::Reset() {
    return ::ResetEvent(m_native->get()) ? std::error_code() : LastSystemError();
}

std::error_code NamedEvent::Pulse() {
    // Releases the threads waiting now and resets the event in one step. A set, 1 ms sleep and
    // reset would also release a waiter that comes back within that millisecond, twice.
    return ::PulseEvent(m_native->get()) ? std::error_code() : LastSystemError();
}

NamedEvent::WaitResult NamedEvent::Wait(unsigned long timeoutMs, std::error_code& error) {
    error.clear();
    const DWORD result = ::WaitForSingleObject(m_native->get(), timeoutMs);
    if (result == WAIT_OBJECT_0) return WaitResult::Signaled;
    if (result == WAIT_TIMEOUT) return WaitResult::TimedOut;
    // The wait's own result, as the log has always shown it.
    error = SystemError(static_cast<int>(result));
    return WaitResult::Failed;
}

}  // namespace ov::platform
