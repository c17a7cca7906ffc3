/*
 * Converts text between the ANSI code page and UTF-16, each way in two passes: the first call
 * measures, the second fills a string of exactly that size.
 */
#include "platform/foundation/code_page.h"

#include <windows.h>

#include <limits>

namespace ov::platform {

std::wstring AnsiToWide(std::string_view ansi) {
    // The API takes an int length, where -1 would mean null-terminated input, so larger sizes are
    // refused before the cast.
    if (ansi.empty() || ansi.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return {};
    const int size = static_cast<int>(ansi.size());
    const int n = ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, out.data(), n);
    return out;
}

std::string WideToAnsi(std::wstring_view wide) {
    if (wide.empty() || wide.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return {};
    const int size = static_cast<int>(wide.size());
    // With an explicit length, n counts no terminator.
    const int n = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace ov::platform
