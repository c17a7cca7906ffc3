#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>

#include "foundation/settings.h"
#include "foundation/text_convert.h"
#include "foundation/windows_logger.h"
#include "platform/foundation/process_info.h"

ILogger* ILogger::sm_pLogger = nullptr;

ILogger::~ILogger() = default;

bool ILogger::isLogOpened() {
    return false;
}

std::string ILogger::getSourceName() {
    return {};
}

namespace ov::foundation {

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

int LevelRank(LOGLEVEL level) {
    switch (level) {
        case LOG_LEVEL_INFO:
            return 0;
        case LOG_LEVEL_WARNING:
            return 1;
        default:
            return 2;
    }
}

std::optional<int> ParseLowestLevel(std::string_view text) {
    auto is = [text](std::string_view name) {
        if (text.size() != name.size()) return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c =
                text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
            if (c != name[i]) return false;
        }
        return true;
    };
    if (text.empty() || is("info")) return 0;
    if (is("warning")) return 1;
    if (is("error")) return 2;
    return std::nullopt;
}

}  // namespace ov::foundation

OV_STATUSCODE ILogger::Initialize(const char* sourceName, unsigned short category,
                                  unsigned long eventId) {
    if (sm_pLogger != nullptr) return OV_S_OK;

    std::string source = sourceName != nullptr ? sourceName : "";
    const std::wstring image = ov::platform::CurrentExecutableName();
    if (!image.empty()) source = ov::foundation::EventSourceForImage(image, source);

    // A lowest level the logger cannot read leaves every level written: an operator's typing
    // error must not silence the records that would show what went wrong. It is said once.
    const std::string lowestText = ov::foundation::Setting(ov::foundation::SettingId::LogLevel);
    const std::optional<int> lowest = ov::foundation::ParseLowestLevel(lowestText);

    auto log = std::make_unique<ov::platform::SystemLog>(source);
    if (!log->IsOpen()) log.reset();
    // Installed for the life of the process, as records may be written until its very end.
    sm_pLogger =
        new ov::foundation::CWindowsLogger(std::move(log), category, eventId, lowest.value_or(0));
    if (!lowest) {
        Log(LOG_LEVEL_WARNING, "ILogger::Initialize", __FILE_NAME__, __LINE__,
            "OVRUNTIME_LOG_LEVEL is '%s', not info, warning or error: every level is written",
            lowestText.c_str());
    }
    return OV_S_OK;
}

void ILogger::Log(LOGLEVEL level, const char* function, const char* file, long line,
                  const char* format, ...) {
    // Only Initialize sets the logger, and it always makes a ov::foundation::CWindowsLogger.
    auto* logger = static_cast<ov::foundation::CWindowsLogger*>(sm_pLogger);
    if (logger == nullptr || !logger->Writes(level)) return;

    const char* fn = function != nullptr ? function : "";
    const char* fileName = file != nullptr ? file : "";
    const unsigned long tid = ov::platform::CurrentThreadId();

    // The record is the header (function, thread, file, line, an empty line) followed by the
    // caller's format expanded with its arguments. The header is written as plain text, so a
    // '%' in a function or file name is printed as it is and never read as a directive; the
    // header and the format are cut as one 2047-character format string would be, and the
    // whole record at 4095 characters.
    constexpr std::size_t kFormatMax = 2047;
    constexpr std::size_t kRecordMax = 4095;
    char record[kRecordMax + 1] = {};
    const int h = std::snprintf(record, kFormatMax + 1,
                                "Function: %s\nThread Id: 0x%lX\nFile: %s\nLine: %ld\n\n", fn, tid,
                                fileName, line);
    const std::size_t headerLen = h < 0 ? 0 : std::min(static_cast<std::size_t>(h), kFormatMax);
    if (format != nullptr && headerLen < kFormatMax) {
        char callerFormat[kFormatMax + 1] = {};
        const std::size_t n = ::strnlen(format, kFormatMax - headerLen);
        std::memcpy(callerFormat, format, n);
        va_list args;
        va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        std::vsnprintf(record + headerLen, sizeof record - headerLen, callerFormat, args);
#pragma GCC diagnostic pop
        va_end(args);
    }

    logger->writeRecord(level, record, ov::platform::LogOrigin{fileName, fn, line, tid, headerLen});
}

namespace ov::foundation {

CWindowsLogger::CWindowsLogger(std::unique_ptr<ov::platform::SystemLog> log,
                               unsigned short category, unsigned long eventId, int lowest)
    : m_log(std::move(log)),
      m_category(category),
      m_eventId(static_cast<std::uint32_t>(eventId)),
      m_lowest(lowest) {}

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

bool CWindowsLogger::Writes(LOGLEVEL level) const {
    return ov::foundation::LevelRank(level) >= m_lowest;
}

void CWindowsLogger::writeLog(LOGLEVEL level, const char* message) {
    writeRecord(level, message, ov::platform::LogOrigin{});
}

void CWindowsLogger::writeRecord(LOGLEVEL level, const char* message,
                                 const ov::platform::LogOrigin& origin) {
    if (m_log == nullptr || message == nullptr || !Writes(level)) return;
    const unsigned short type = getEventType(level);
    const ov::platform::LogPriority priority = type == 4   ? ov::platform::LogPriority::Info
                                               : type == 2 ? ov::platform::LogPriority::Warning
                                                           : ov::platform::LogPriority::Error;
    m_log->Write(priority, m_category, m_eventId, type, message, origin);
}

}  // namespace ov::foundation
