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
    : source_(std::move(sourceName)), impl_(std::make_unique<Impl>()) {
    impl_->source = ::RegisterEventSourceW(nullptr, AnsiToWide(source_).c_str());
}

SystemLog::~SystemLog() = default;

bool SystemLog::IsOpen() const {
    return impl_->source != nullptr;
}

void SystemLog::Write(LogPriority /*priority*/, std::uint16_t category, std::uint32_t eventId,
                      std::uint16_t eventType, std::string_view message,
                      const LogOrigin& /*origin*/) const noexcept {
    NotifyLoggedEventObserver({source_, eventType, category, eventId, message});
    if (impl_->source == nullptr) return;
    try {
        const std::wstring text = AnsiToWide(message);
        const wchar_t* strings[] = {text.c_str()};
        // The result is not examined: a record the event log refuses is lost, as on any write
        // of this log.
        (void)::ReportEventW(impl_->source, eventType, category, eventId, nullptr, 1, 0, strings,
                             nullptr);
    } catch (...) {
        // Converting the text can only fail for memory; the record is dropped.
    }
}

}  // namespace ov::platform
