#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ovruntime/status.h"

namespace ovrt {

// Decimal argument in [min, max]; nullopt for anything else (sign, junk, overflow).
std::optional<std::int64_t> ParseDecimal(std::string_view text, std::int64_t min,
                                         std::int64_t max);

// "ovrt: WHAT: OV_E_TIMEOUT (-9982)" on stderr.
void PrintStatusError(std::string_view what, std::int32_t status);

// "ovrt: MESSAGE" on stderr.
void PrintError(std::string_view message);

// A usage error: the message and a pointer to --help, on stderr; returns kExitUsage.
int UsageError(std::string_view command, std::string_view message);

// One JSON object on one line of stdout, flushed (watchers read it as it comes).
void PrintJsonLine(const nlohmann::json& object);

}  // namespace ovrt
