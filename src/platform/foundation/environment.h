#pragma once
#include <optional>
#include <string>

namespace ov::platform {

// The process environment's value of `name` (UTF-8), nullopt when the variable is not set; a
// variable set to an empty text gives an empty string on both platforms. Windows reads the
// process's own block (GetEnvironmentVariableW), where the C runtime's copy cannot hold an
// empty value.
std::optional<std::string> EnvironmentValue(const char* name);

}  // namespace ov::platform
