/*
 * Parses bounded decimal arguments and writes the tool's messages, errors to stderr and JSON
 * results to stdout, so that piped output stays parseable.
 */
#include "cli.h"

#include <charconv>
#include <iostream>

#include "command.h"

namespace ovrt {

std::optional<std::int64_t> ParseDecimal(std::string_view text, std::int64_t min,
                                         std::int64_t max) {
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so "12x" parses as 12 and only the
    // end check refuses it; overflow shows in ec.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (value < min || value > max) return std::nullopt;
    return value;
}

void PrintStatusError(std::string_view what, std::int32_t status) {
    std::cerr << "ovrt: " << what << ": " << OvStatusText(status) << std::endl;
}

void PrintError(std::string_view message) { std::cerr << "ovrt: " << message << std::endl; }

int UsageError(std::string_view command, std::string_view message) {
    std::cerr << "ovrt " << command << ": " << message << " (see 'ovrt " << command
              << " --help')" << std::endl;
    return kExitUsage;
}

void PrintJsonLine(const nlohmann::json& object) {
    // An indent of -1 keeps the object on one line, and `replace` substitutes invalid UTF-8 where
    // dump would otherwise throw.
    std::cout << object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
              << std::endl;
}

}  // namespace ovrt
