#pragma once
#include <cstdint>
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
};

// One record per Write into the system log: the journal's native protocol when its socket
// exists (multi-line text stays one entry), the syslog socket otherwise. Sends never block:
// a full or missing socket drops the record.
class SystemLog {
public:
    explicit SystemLog(std::string sourceName);
    ~SystemLog();
    SystemLog(const SystemLog&) = delete;
    SystemLog& operator=(const SystemLog&) = delete;

    // False when neither socket could be reached when the log was opened.
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& SourceName() const { return source_; }

    void Write(LogPriority priority, std::uint16_t category, std::uint32_t eventId,
               std::uint16_t eventType, std::string_view message,
               const LogOrigin& origin = {}) const noexcept;

private:
    void writeJournal(LogPriority priority, std::uint16_t category, std::uint32_t eventId,
                      std::uint16_t eventType, std::string_view message,
                      const LogOrigin& origin) const;
    void writeSyslog(LogPriority priority, std::uint16_t category, std::uint32_t eventId,
                     std::string_view message) const;
    void sendTo(const std::string& datagram) const noexcept;

    std::string source_;
    std::string socketPath_;
    bool journal_ = false;
    int fd_ = -1;
};

}  // namespace ov::platform
