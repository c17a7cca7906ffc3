#pragma once
#include <cstdarg>
#include <cstddef>

namespace ov::platform {

// Formats into `buf` of `size` characters with the system C runtime's conventions for wide
// formats, writing at most `size` characters. Returns the number of characters produced, or
// a negative value when they do not fit in fewer than `size` or a conversion fails; the text
// may then be unterminated.
//
// Windows: the C runtime's own legacy wide formatter, whatever printf family the library is
// built with: %s and %c take wide arguments, %S and %C narrow ones, %ls / %hs name the width
// explicitly. Linux: C99 vswprintf, where %s and %c are narrow and %ls / %lc wide.
int FormatWide(wchar_t* buf, std::size_t size, const wchar_t* format, va_list args);

}  // namespace ov::platform
