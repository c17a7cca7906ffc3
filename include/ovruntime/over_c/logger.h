#pragma once
// The logger of ovruntime/logger.h over the C interface (see ovruntime/over_c/mode.h). The
// process-wide logger is the library's: Initialize installs it there and Log expands the
// caller's format here, then hands the text to it.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "ovruntime/over_c/capi.h"

class ILogger {
public:
    ILogger() = default;
    ILogger(const ILogger&) {}
    ILogger& operator=(const ILogger&) { return *this; }
    virtual ~ILogger() = default;

    virtual void writeLog(LOGLEVEL level, const char* message) = 0;
    virtual unsigned short getEventType(LOGLEVEL level) = 0;

    static OV_STATUSCODE Initialize(const char* sourceName, unsigned short category,
                                    unsigned long eventId) {
        return ov::over_c::Status(ov_log_init(sourceName != nullptr ? sourceName : "", category,
                                              static_cast<std::uint32_t>(eventId)));
    }

    // The record is cut at 4095 characters, as the library cuts it.
    static void Log(LOGLEVEL level, const char* function, const char* file, long line,
                    const char* format, ...) OVRT_PRINTF(5, 6) {
        char text[4096] = {};
        if (format != nullptr) {
            va_list args;
            va_start(args, format);
            std::vsnprintf(text, sizeof text, format, args);
            va_end(args);
        }
        ov_log_at(level, function, file, static_cast<std::int32_t>(line), text);
    }

private:
    virtual bool isLogOpened() { return false; }
    virtual std::string getSourceName() { return {}; }

    // The library's logger stands for it; this one is never set.
    static inline ILogger* sm_pLogger = nullptr;
};

namespace ov::over_c {
// The last component of a source path, for OV_LOG (standard C++ has no such macro).
constexpr const char* FileName(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    return name;
}
}  // namespace ov::over_c

// Logs with the caller's own file name and line.
#define OV_LOG(level, function, ...) \
    ::ILogger::Log((level), (function), ::ov::over_c::FileName(__FILE__), __LINE__, __VA_ARGS__)
