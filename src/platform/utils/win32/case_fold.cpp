#include "platform/utils/case_fold.h"

#include <windows.h>

#include <algorithm>

namespace ov::platform {

std::wstring UpperCase(std::wstring_view text) {
    std::wstring out(text);
    // In pieces: the length is a DWORD.
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t n = std::min<std::size_t>(out.size() - at, 1U << 30);
        ::CharUpperBuffW(out.data() + at, static_cast<DWORD>(n));
        at += n;
    }
    return out;
}

}  // namespace ov::platform
