// The parts of platform.h the library's own helpers (ov_base) answer on both systems.
#include "platform.h"

#include "foundation/text_convert.h"
#include "platform/foundation/environment.h"

namespace ovrt::platform {

// Strict: the library's conversion turns ill-formed bytes into U+FFFD, where a name that is
// not UTF-8 must stay the bytes it is (the tool then reads the file itself).
std::optional<std::wstring> Utf8ToWide(const std::string& text) {
    std::string_view rest(text);
    while (!rest.empty()) {
        char32_t codePoint = 0;
        const std::size_t n = ov::DecodeUtf8(rest, codePoint);
        if (n == 0 || codePoint == 0 ||
            (codePoint == 0xFFFD && rest.substr(0, n) != "\xEF\xBF\xBD"))
            return std::nullopt;
        rest.remove_prefix(n);
    }
    return ov::Utf8ToWide(text);
}

std::optional<std::string> GetEnvironment(const char* name) {
    return ov::platform::EnvironmentValue(name);
}

}  // namespace ovrt::platform
