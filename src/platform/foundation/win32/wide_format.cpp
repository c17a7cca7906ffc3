#include "platform/foundation/wide_format.h"

#include <wchar.h>

namespace ov::platform {

// The library is built with MinGW's conforming printf family, which reads a wide format by
// the C99 rules; _vsnwprintf is always the C runtime's export, which reads it the Windows way.
// It writes no terminator when the output fills the buffer and returns -1 when it is longer.
int FormatWide(wchar_t* buf, std::size_t size, const wchar_t* format, va_list args) {
    return ::_vsnwprintf(buf, size, format, args);
}

}  // namespace ov::platform
