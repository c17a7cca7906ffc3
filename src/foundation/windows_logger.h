#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ovruntime/logger.h"
#include "platform/foundation/system_log.h"

namespace ov::foundation {

// The library's one logger. It keeps the name callers have always known it by; on this
// platform each record becomes one entry of the system log.
class CWindowsLogger : public ILogger {
public:
    // `log` may be null (the log could not be reached): records are then dropped. Records
    // below `lowest` (see ov::foundation::LevelRank) are not written.
    CWindowsLogger(std::unique_ptr<ov::platform::SystemLog> log, unsigned short category,
                   unsigned long eventId, int lowest = 0);
    ~CWindowsLogger() override;

    void writeLog(LOGLEVEL level, const char* message) override;
    unsigned short getEventType(LOGLEVEL level) override;

    // writeLog with the caller's source position and thread for the log's own fields.
    void writeRecord(LOGLEVEL level, const char* message, const ov::platform::LogOrigin& origin);
    bool Writes(LOGLEVEL level) const;

    unsigned short Category() const { return m_category; }
    unsigned long EventId() const { return m_eventId; }
    const ov::platform::SystemLog* Log() const { return m_log.get(); }

private:
    std::unique_ptr<ov::platform::SystemLog> m_log;  // the event source handle
    std::uint16_t m_category;
    std::uint32_t m_eventId;
    int m_lowest;
};

// Executable file name -> event source name, with exact, case-sensitive keys.
const std::map<std::wstring, std::string>& ImageToSourceTable();

// The event source for an executable's file name: the table's entry for the name, or for the
// name plus ".exe" (executables here carry no extension); `fallback` when neither is a key.
std::string EventSourceForImage(const std::wstring& imageName, const std::string& fallback);

// Severity order of the levels: info 0, warning 1, error 2; any other value is written as an
// error, so it ranks as one.
int LevelRank(LOGLEVEL level);

// The lowest level a setting's text names: "info", "warning" or "error" in any letter case; an
// empty text is the default, info. Nothing for any other text.
std::optional<int> ParseLowestLevel(std::string_view text);

}  // namespace ov::foundation
