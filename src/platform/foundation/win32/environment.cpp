/*
 * Reads an environment variable as UTF-8, keeping an unset variable (nullopt) apart from an empty
 * one.
 */
#include "platform/foundation/environment.h"

#include <windows.h>

#include <vector>

#include "foundation/text_convert.h"

namespace ov::platform {

std::optional<std::string> EnvironmentValue(const char* name) {
    const std::wstring wname = foundation::Utf8ToWide(name);
    std::vector<wchar_t> buf(256);
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n =
            ::GetEnvironmentVariableW(wname.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) {
            // Zero also means an empty value, so only the last error, cleared before the call,
            // tells the two apart.
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        // Too small: n is the size needed, terminator included.
        if (n >= buf.size()) {
            // A 300-character value returns 301 here, then 300 on the next pass.
            buf.resize(n);
            continue;
        }
        return foundation::WideToUtf8(std::wstring_view(buf.data(), n));
    }
}

}  // namespace ov::platform
