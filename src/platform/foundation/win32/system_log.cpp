#include "platform/foundation/system_log.h"

#include <windows.h>

#include "platform/foundation/code_page.h"
#include "platform/foundation/system_log_observer.h"

namespace ov::platform {

struct SystemLog::Impl {
    HANDLE source = nullptr;  // may stay null: nothing is written then

    ~Impl() {
        if (source != nullptr) ::DeregisterEventSource(source);
    }
};

SystemLog::SystemLog(std::string sourceName)
    : m_source(std::move(sourceName)), m_impl(std::make_unique<Impl>()) {
    m_impl->source = ::RegisterEventSourceW(nullptr, AnsiToWide(m_source).c_str());
}

SystemLog::~SystemLog() = default;

bool SystemLog::IsOpen() const {
    return m_impl->source != nullptr;
}

void SystemLog::Write(LogPriority /*priority*/, std::uint16_t category, std::uint32_t eventId,
                      std::uint16_t eventType, std::string_view message,
                      const LogOrigin& /*origin*/) const noexcept {
    NotifyLoggedEventObserver({m_source, eventType, category, eventId, message});
    if (m_impl->source == nullptr) return;
    try {
        const std::wstring text = AnsiToWide(message);
        const wchar_t* strings[] = {text.c_str()};
        // The result is not examined: a record the event log refuses is lost, as on any write
        // of this log.
        (void)::ReportEventW(m_impl->source, eventType, category, eventId, nullptr, 1, 0, strings,
                             nullptr);
    } catch (...) {
        // Converting the text can only fail for memory; the record is dropped.
    }
}

}  // namespace ov::platform
