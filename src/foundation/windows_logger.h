#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "ovruntime/logger.h"
#include "platform/foundation/system_log.h"

// The library's one logger. It keeps the name callers have always known it by; on this
// platform each record becomes one entry of the system log.
class CWindowsLogger : public ILogger {
public:
    // `log` may be null (the log could not be reached): records are then dropped.
    CWindowsLogger(std::unique_ptr<ov::platform::SystemLog> log, unsigned short category,
                   unsigned long eventId);
    ~CWindowsLogger() override;

    void writeLog(LOGLEVEL level, const char* message) override;
    unsigned short getEventType(LOGLEVEL level) override;

    unsigned short Category() const { return category_; }
    unsigned long EventId() const { return eventId_; }
    const ov::platform::SystemLog* Log() const { return log_.get(); }

private:
    std::unique_ptr<ov::platform::SystemLog> log_;  // the event source handle
    std::uint16_t category_;
    std::uint32_t eventId_;
};

namespace ov {

// Executable file name -> event source name, with exact, case-sensitive keys.
const std::map<std::wstring, std::string>& ImageToSourceTable();

// The event source for an executable's file name: the table's entry for the name, or for the
// name plus ".exe" (executables here carry no extension); `fallback` when neither is a key.
std::string EventSourceForImage(const std::wstring& imageName, const std::string& fallback);

}  // namespace ov
