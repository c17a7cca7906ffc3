/*
 * Hands both directions to the shared UTF-8 conversions, so narrow text is treated as UTF-8.
 */
#include "platform/foundation/code_page.h"

#include "foundation/text_convert.h"

namespace ov::platform {

std::wstring AnsiToWide(std::string_view ansi) {
    return ov::foundation::Utf8ToWide(ansi);
}

std::string WideToAnsi(std::wstring_view wide) {
    return ov::foundation::WideToUtf8(wide);
}

}  // namespace ov::platform
