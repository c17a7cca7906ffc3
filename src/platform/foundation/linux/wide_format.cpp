/*
 * Passes wide formatting straight to vswprintf, whose negative result reaches the caller
 * unchanged.
 */
#include "platform/foundation/wide_format.h"

#include <cwchar>

namespace ov::platform {

int FormatWide(wchar_t* buf, std::size_t size, const wchar_t* format, va_list args) {
    return std::vswprintf(buf, size, format, args);
}

}  // namespace ov::platform
