#include <iostream>
#include <optional>

#include "command.h"
#include "options.h"
#include "ovruntime/logger.h"
#include "platform.h"

namespace {

// The longest text one record carries whole (the logger cuts its records at 4095 characters,
// its header included): a longer line of standard input goes into several records.
constexpr std::size_t kRecordText = 2048;

LOGLEVEL ParseLevel(const std::string& text) {
    std::string lower;
    for (const char c : text) lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower == "info") return LOG_LEVEL_INFO;
    if (lower == "warning") return LOG_LEVEL_WARNING;
    if (lower == "error") return LOG_LEVEL_ERROR;
    throw ov::tool::UsageFailure("--level is info, warning or error, not '" + text + "'");
}

// How much of `text` ends on a character boundary: a UTF-8 sequence cut short at its end is left
// for the next record (text that is not UTF-8 is cut anywhere).
std::size_t WholeCharacters(const std::string& text) {
    std::size_t lead = text.size();
    while (lead > 0 && text.size() - lead < 4 &&
           (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80)
        --lead;
    if (lead == 0) return text.size();
    const auto first = static_cast<unsigned char>(text[lead - 1]);
    const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    const std::size_t start = lead - 1;
    return start + length > text.size() && start > 0 ? start : text.size();
}

void Record(LOGLEVEL level, const std::string& text) {
    // The logger reads narrow text in the system's form, not always UTF-8 as the line is.
    const std::string recordText = ov::tool::platform::LoggerText(text);
    OV_LOG(level, "ovrt log", "%s", recordText.c_str());
}

// One record per line of standard input, as logger(1) reads it. A NUL, which would end the
// record's text early, becomes a blank; a line ending in "\r\n" loses the "\r".
void RecordLines(LOGLEVEL level) {
    std::streambuf* in = std::cin.rdbuf();
    std::string line;
    const auto flush = [&] {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Record(level, line);
        line.clear();
    };
    for (int c = in->sbumpc(); c != std::char_traits<char>::eof(); c = in->sbumpc()) {
        if (c == '\n') {
            flush();
            continue;
        }
        if (line.size() >= kRecordText) {
            const std::size_t cut = WholeCharacters(line);
            const std::string rest = line.substr(cut);
            line.resize(cut);
            Record(level, line);
            line = rest;
        }
        line += c == '\0' ? ' ' : static_cast<char>(c);
    }
    if (!line.empty()) flush();
}

int RunLog(int argc, char** argv) {
    std::string level = "info";
    std::string source = "ovrt";
    std::string categoryText = "0";
    std::string eventIdText = "0";
    std::vector<std::string> words;
    ov::tool::Options opts("log",
                           "log [--level info|warning|error] [--source NAME] [--category N]\n"
                           "                [--event-id N] [TEXT...]",
                           "Write one record to the system log through the library's logger; "
                           "without TEXT,\none record per line of standard input.");
    opts.Value("--level", level, "LEVEL", "info, warning or error, in any case (default info)")
        .Value("--source", source, "NAME", "event source name (default ovrt)")
        .Value("--category", categoryText, "N", "event category, 0 to 65535 (default 0)")
        .Value("--event-id", eventIdText, "N", "event identifier (default 0)")
        .Rest("TEXT", words, "the record's text (default: the lines of stdin)", false);
    if (!opts.Parse(argc, argv)) return ov::tool::kExitOk;
    const LOGLEVEL lv = ParseLevel(level);
    const auto category = ov::tool::Decimal("--category", categoryText, 0, 0xFFFF);
    const auto eventId = ov::tool::Decimal("--event-id", eventIdText, 0, 0xFFFFFFFFLL);

    // As logger(1) does: a record that has nowhere to go is a failure, with the reason; said
    // before standard input is read, so none of it is taken.
    if (const std::optional<std::string> why = ov::tool::platform::SystemLogUnreachable())
        ov::tool::Fail("no system log takes the record (" + *why + ")");
    const std::string sourceText = ov::tool::platform::LoggerText(source);
    ILogger::Initialize(sourceText.c_str(), static_cast<unsigned short>(category),
                        static_cast<unsigned long>(eventId));
    if (words.empty()) {
        RecordLines(lv);
        return ov::tool::kExitOk;
    }
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    Record(lv, text);
    return ov::tool::kExitOk;
}

const ov::tool::Registrar kLog{
    {"log", "log [--level L] [TEXT]  write a record to the system log (or one per stdin line)",
     RunLog}};

}  // namespace
