#pragma once
// Test support (Windows): the logger's records as they are handed to ReportEventW. Wine's event
// log keeps nothing a process can read back, so the capture observes each record at the system
// log's edge (ov::platform::SetLoggedEventObserver); the real ReportEventW call is checked from
// the host through Wine's eventlog debug channel (tests/build). The interface matches the Linux
// capture: records carry the same field names.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ovruntime/logger.h"
#include "platform/foundation/system_log.h"

namespace ovtest {

struct LogRecord {
    std::map<std::string, std::string> fields;  // as the Linux journal record names them

    const std::string& message() const { return fields.at("MESSAGE"); }
    int priority() const { return std::stoi(fields.at("PRIORITY")); }
    std::string text() const {
        const std::string& m = message();
        const std::size_t p = m.find("\n\n");
        return p == std::string::npos ? m : m.substr(p + 2);
    }
    std::string function() const {
        const std::string& m = message();
        const std::size_t e = m.find('\n');
        return m.substr(10, e == std::string::npos ? std::string::npos : e - 10);
    }
};

class LogCapture {
public:
    explicit LogCapture(bool install = true, const char* source = "ovtest",
                        unsigned short category = 3, unsigned long eventId = 77) {
        Active() = this;
        ov::platform::SetLoggedEventObserver(&LogCapture::Observe);
        if (install) ILogger::Initialize(source, category, eventId);
    }
    ~LogCapture() {
        ov::platform::SetLoggedEventObserver(nullptr);
        Active() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::optional<LogRecord> Next(std::chrono::milliseconds wait = std::chrono::milliseconds(2000)) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!ready_.wait_for(lock, wait, [this] { return !records_.empty(); })) return std::nullopt;
        LogRecord r = std::move(records_.front());
        records_.pop_front();
        return r;
    }

    std::vector<LogRecord> Drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(200)) {
        std::vector<LogRecord> out;
        while (auto r = Next(quiet)) out.push_back(std::move(*r));
        return out;
    }

    std::optional<LogRecord> WaitFor(const std::string& needle,
                                     std::chrono::milliseconds wait = std::chrono::milliseconds(3000)) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            auto r = Next(left);
            if (!r) return std::nullopt;
            if (r->message().find(needle) != std::string::npos) return r;
        }
    }

private:
    static LogCapture*& Active() {
        static LogCapture* active = nullptr;
        return active;
    }

    static void Observe(const ov::platform::LoggedEvent& e) {
        LogCapture* self = Active();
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
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->records_.push_back(std::move(r));
        }
        self->ready_.notify_one();
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<LogRecord> records_;
};

}  // namespace ovtest
