// The parts of platform.h the library's own helpers (ov_base) answer on both systems.
#include "platform.h"

#include "foundation/text_convert.h"
#include "platform/foundation/environment.h"

namespace ov::tool::platform {

// Strict: a name that is not UTF-8 must stay the bytes it is (the tool then reads the file
// itself), where the lenient conversion would put U+FFFD in its place.
std::optional<std::wstring> Utf8ToWide(const std::string& text) {
    return ov::foundation::Utf8ToWideStrict(text);
}

std::optional<std::string> GetEnvironment(const char* name) {
    return ov::platform::EnvironmentValue(name);
}

}  // namespace ov::tool::platform
