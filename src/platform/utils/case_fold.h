#pragma once
#include <string>
#include <string_view>

namespace ov::platform {

// `text` with every character in upper case by the system's Unicode tables, as the registry
// compares names. Linux: towupper in the C.UTF-8 locale (ASCII only where that locale is
// missing); Windows: CharUpperBuffW.
std::wstring UpperCase(std::wstring_view text);

}  // namespace ov::platform
