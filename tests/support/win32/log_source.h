#pragma once
// Test support (Windows): where LogCapture reads the logger's records from, as they are handed
// to ReportEventW. Wine's event log keeps nothing a process can read back, so the source observes
// each record at the system log's edge (ov::platform::SetLoggedEventObserver); the real
// ReportEventW call is checked from the host through Wine's eventlog debug channel (tests/build).
// Records carry the field names of the Linux journal.
#include <chrono>
#include <optional>
#include <string>

#include "platform/foundation/system_log.h"
#include "support/event_queue.h"
#include "support/log_record.h"

namespace ovtest {

class LogSource {
public:
    LogSource() {
        Active() = this;
        ov::platform::SetLoggedEventObserver(&LogSource::Observe);
    }
    ~LogSource() {
        ov::platform::SetLoggedEventObserver(nullptr);
        Active() = nullptr;
    }
    LogSource(const LogSource&) = delete;
    LogSource& operator=(const LogSource&) = delete;

    // The next record, or nullopt when none arrives within `wait`.
    std::optional<LogRecord> Next(
        std::chrono::milliseconds wait = std::chrono::milliseconds(2000)) {
        return records_.Next(wait);
    }

private:
    static LogSource*& Active() {
        static LogSource* active = nullptr;
        return active;
    }

    static void Observe(const ov::platform::LoggedEvent& e) {
        LogSource* self = Active();
        if (self == nullptr) return;
        // The priorities of the Linux journal, so that tests read both platforms alike.
        const int priority = e.eventType == 4 ? 6 : e.eventType == 2 ? 4 : 3;
        LogRecord r;
        r.fields["MESSAGE"] = std::string(e.text);
        r.fields["PRIORITY"] = std::to_string(priority);
        r.fields["SYSLOG_IDENTIFIER"] = std::string(e.source);
        r.fields["OVRUNTIME_CATEGORY"] = std::to_string(e.category);
        r.fields["OVRUNTIME_EVENT_ID"] = std::to_string(e.eventId);
        r.fields["OVRUNTIME_EVENT_TYPE"] = std::to_string(e.eventType);
        self->records_.Push(std::move(r));
    }

    EventQueue<LogRecord> records_;
};

}  // namespace ovtest
