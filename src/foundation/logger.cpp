#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/text_convert.h"
#include "foundation/windows_logger.h"
#include "platform/foundation/process_info.h"

ILogger* ILogger::sm_pLogger = nullptr;

ILogger::~ILogger() = default;

bool ILogger::isLogOpened() { return false; }

std::string ILogger::getSourceName() { return {}; }

namespace ov {

const std::map<std::wstring, std::string>& ImageToSourceTable() {
    static const std::map<std::wstring, std::string> table = {
        {L"lumetrix.exe", "lumetrix"}, {L"velkor.exe", "brisvane"},
        {L"brisvane.exe", "brisvane"}, {L"quillmoor.exe", "tarnhold"},
        {L"tarnhold.exe", "tarnhold"},
    };
    return table;
}

std::string EventSourceForImage(const std::wstring& imageName, const std::string& fallback) {
    const auto& table = ImageToSourceTable();
    auto it = table.find(imageName);
    if (it == table.end()) it = table.find(imageName + L".exe");
    return it != table.end() ? it->second : fallback;
}

}  // namespace ov

OV_STATUSCODE ILogger::Initialize(const char* sourceName, unsigned short category,
                                  unsigned long eventId) {
    if (sm_pLogger != nullptr) return OV_S_OK;

    std::string source = sourceName != nullptr ? sourceName : "";
    const std::wstring image = ov::platform::CurrentExecutableName();
    if (!image.empty()) source = ov::EventSourceForImage(image, source);

    auto log = std::make_unique<ov::platform::SystemLog>(source);
    if (!log->IsOpen()) log.reset();
    // Installed for the life of the process, as records may be written until its very end.
    sm_pLogger = new CWindowsLogger(std::move(log), category, eventId);
    return OV_S_OK;
}

void ILogger::Log(LOGLEVEL level, const char* function, const char* file, long line,
                  const char* format, ...) {
    ILogger* logger = sm_pLogger;
    if (logger == nullptr) return;

    char combined[2048] = {};
    char record[4096] = {};
    std::snprintf(combined, sizeof combined, "Function: %s\nThread Id: 0x%lX\nFile: %s\nLine: %ld\n\n%s",
                  function != nullptr ? function : "", ov::platform::CurrentThreadId(),
                  file != nullptr ? file : "", line, format != nullptr ? format : "");

    va_list args;
    va_start(args, format);
    // The record's header and the caller's format form one format string, expanded once.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::vsnprintf(record, sizeof record, combined, args);
#pragma GCC diagnostic pop
    va_end(args);

    logger->writeLog(level, record);
}

CWindowsLogger::CWindowsLogger(std::unique_ptr<ov::platform::SystemLog> log,
                               unsigned short category, unsigned long eventId)
    : log_(std::move(log)), category_(category), eventId_(static_cast<std::uint32_t>(eventId)) {}

CWindowsLogger::~CWindowsLogger() = default;

unsigned short CWindowsLogger::getEventType(LOGLEVEL level) {
    switch (level) {
        case LOG_LEVEL_INFO:
            return 4;
        case LOG_LEVEL_WARNING:
            return 2;
        default:
            return 1;
    }
}

void CWindowsLogger::writeLog(LOGLEVEL level, const char* message) {
    if (log_ == nullptr || message == nullptr) return;
    const unsigned short type = getEventType(level);
    const ov::platform::LogPriority priority = type == 4   ? ov::platform::LogPriority::Info
                                               : type == 2 ? ov::platform::LogPriority::Warning
                                                           : ov::platform::LogPriority::Error;
    log_->Write(priority, category_, eventId_, type, message);
}
