#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ov::platform {

enum class LogPriority { Error = 3, Warning = 4, Info = 6 };

// Where a record was written from: the caller's source position and thread. Logs that have
// fields for them (the journal) carry them beside the record; the others ignore them.
struct LogOrigin {
    std::string_view file;
    std::string_view function;
    long line = 0;
    unsigned long threadId = 0;  // 0: the writing thread
    // Where the caller's text starts in the record, after the header that repeats the facts
    // above; logs with fields for them (the journal) keep only the text, others all of it.
    std::size_t messageOffset = 0;
};

// The system's log, one record per Write.
//   Windows: an event source registered under the source name (RegisterEventSourceW); each
//   record is one ReportEventW with its event type, category, event id and the text as the one
//   insertion string.
//   Linux: the journal's native protocol when its socket takes datagrams (multi-line text stays
//   one entry), the syslog socket otherwise, also for a record the journal refuses once it is
//   gone; a path too long for a socket address is not used (one warning on stderr). Sends
//   never block: a full socket drops the record.
class SystemLog {
public:
    explicit SystemLog(std::string sourceName);
    ~SystemLog();
    SystemLog(const SystemLog&) = delete;
    SystemLog& operator=(const SystemLog&) = delete;

    // False when the log could not be reached (no event source, no socket).
    bool IsOpen() const;
    const std::string& SourceName() const { return m_source; }

    // `message` is narrow text: UTF-8 on Linux, the ANSI code page on Windows.
    void Write(LogPriority priority, std::uint16_t category, std::uint32_t eventId,
               std::uint16_t eventType, std::string_view message,
               const LogOrigin& origin = {}) const noexcept;

private:
    struct Impl;  // the platform's handle
    std::string m_source;
    std::unique_ptr<Impl> m_impl;
};

// Test support: every record written is also handed to the observer (null removes it). Under
// Wine the event log keeps nothing a process could read back, so the Windows tests read their
// records here; the Linux tests read theirs from a journal socket of their own.
struct LoggedEvent {
    std::string_view source;
    std::uint16_t eventType;
    std::uint16_t category;
    std::uint32_t eventId;
    std::string_view text;
};
using LoggedEventObserver = void (*)(const LoggedEvent& event);
void SetLoggedEventObserver(LoggedEventObserver observer);

}  // namespace ov::platform
