#pragma once
/// @file
/// The process-wide logger (ILogger) and its levels.
#include <string>

#include "ovruntime/export.h"
#include "ovruntime/over_c/mode.h"
#include "ovruntime/status.h"

/// Severity of a log record.
enum LOGLEVEL : std::int32_t {
    LOG_LEVEL_INFO = 0,     ///< information
    LOG_LEVEL_WARNING = 1,  ///< a warning
    LOG_LEVEL_ERROR = 2,    ///< an error
};

#if OVRT_OVER_C
#include "ovruntime/over_c/logger.h"
#else
/// The library's single diagnostic channel. A host installs the process-wide logger once with
/// Initialize; until then every Log call is dropped.
class OVRT_API ILogger {
public:
    ILogger() = default;
    ILogger(const ILogger&) {}  ///< Copies nothing: the sink is the host's.
    ILogger& operator=(const ILogger&) { return *this; }  ///< Copies nothing.
    virtual ~ILogger();

    /// Writes one finished record to the system's log.
    virtual void writeLog(LOGLEVEL level, const char* message) = 0;
    /// The system log's event type for `level`.
    virtual unsigned short getEventType(LOGLEVEL level) = 0;

    /// Installs the process-wide logger, writing as `sourceName` with `category` and `eventId`.
    static OV_STATUSCODE Initialize(const char* sourceName, unsigned short category,
                                    unsigned long eventId);
    /// Formats a record (printf style) with its source position and writes it at `level`.
    static void Log(LOGLEVEL level, const char* function, const char* file, long line,
                    const char* format, ...) OVRT_PRINTF(5, 6);

private:
    virtual bool isLogOpened();
    virtual std::string getSourceName();

    static ILogger* sm_pLogger;
};

/// Logs with the caller's own file name and line.
#define OV_LOG(level, function, ...) \
    ::ILogger::Log((level), (function), __FILE_NAME__, __LINE__, __VA_ARGS__)
#endif
