#pragma once
// The state behind CInterProcessSync: the named lock or the named change event it opened, and
// the full name of the object last created or opened.
#include <memory>
#include <string>

#include "ovruntime/vpnstate.h"
#include "platform/vpnstate/named_event.h"
#include "platform/vpnstate/named_mutex.h"

class CInterProcessSync::Core {
public:
    explicit Core(INTER_PROCESS_ROLE role);
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    bool initLock();
    bool initEvent();
    bool Lock();
    bool Unlock();
    bool Wait(unsigned long timeout);
    bool Signal();
    bool SignalAll();
    bool Unlink();

    const std::wstring& objectName() const { return m_objectName; }
    INTER_PROCESS_ROLE role() const { return m_role; }

private:
    INTER_PROCESS_ROLE m_role;
    std::unique_ptr<ov::platform::NamedMutex> m_mutex;
    std::unique_ptr<ov::platform::NamedEvent> m_event;
    std::wstring m_objectName;
};
