/*
 * Turns command-line words into one system log record. RunLog parses the options, checks level and
 * numbers, makes sure that a log socket can be reached, and only then sets up the logger and
 * writes. Bad arguments and an unreachable log leave as failures for the dispatcher to report, so
 * the logger is not touched in those cases.
 */
#include <iostream>
#include <optional>

#include "command.h"
#include "options.h"
#include "ovruntime/logger.h"
#include "platform.h"

namespace {

int RunLog(int argc, char** argv) {
    std::string level = "info";
    std::string source = "ovrt";
    std::string categoryText = "0";
    std::string eventIdText = "0";
    std::vector<std::string> words;
    ov::tool::Options opts("log",
                           "log [--level info|warning|error] [--source NAME] [--category N]\n"
                           "                [--event-id N] TEXT...",
                           "Write one record to the system log through the library's logger.");
    opts.Value("--level", level, "LEVEL", "info, warning or error (default info)")
        .Value("--source", source, "NAME", "event source name (default ovrt)")
        .Value("--category", categoryText, "N", "event category, 0 to 65535 (default 0)")
        .Value("--event-id", eventIdText, "N", "event identifier (default 0)")
        .Rest("TEXT", words, "the record's text", true);
    if (!opts.Parse(argc, argv)) return ov::tool::kExitOk;
    LOGLEVEL lv = LOG_LEVEL_INFO;
    if (level == "info") {
        lv = LOG_LEVEL_INFO;
    } else if (level == "warning") {
        lv = LOG_LEVEL_WARNING;
    } else if (level == "error") {
        lv = LOG_LEVEL_ERROR;
    } else {
        // The dispatcher catches this, prints the text with a hint to --help and exits with the
        // usage status.
        throw ov::tool::UsageFailure("--level is info, warning or error, not '" + level + "'");
    }
    // The upper bound makes the later cast to unsigned short lossless.
    const auto category = ov::tool::Decimal("--category", categoryText, 0, 0xFFFF);
    const auto eventId = ov::tool::Decimal("--event-id", eventIdText, 0, 0xFFFFFFFFLL);
    std::string text;
    // The words "disk" and "full" become "disk full"; no space goes in front while the text is
    // still empty.
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;

    // As logger(1) does: a record that has nowhere to go is a failure, with the reason.
    if (const std::optional<std::string> why = ov::tool::platform::SystemLogUnreachable())
        ov::tool::Fail("no system log takes the record (" + *why + ")");
    // The logger reads narrow text in the system's form, not always UTF-8 as the line is.
    const std::string sourceText = ov::tool::platform::LoggerText(source);
    // Both converted strings have names so that the pointers taken from them below stay valid
    // through the logger calls.
    const std::string recordText = ov::tool::platform::LoggerText(text);
    ILogger::Initialize(sourceText.c_str(), static_cast<unsigned short>(category),
                        static_cast<unsigned long>(eventId));
    // The text is passed as an argument, not as the format, so a '%' in it is written as it
    // stands.
    OV_LOG(lv, "ovrt log", "%s", recordText.c_str());
    return ov::tool::kExitOk;
}

const ov::tool::Registrar kLog{
    {"log", "log [--level L] TEXT  write one record to the system log", RunLog}};

}  // namespace
