#include "platform/foundation/process_info.h"

#include <windows.h>

namespace ov::platform {

std::wstring CurrentExecutableName() {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A path cut to the buffer (n == MAX_PATH) names no file: treated as a failed call.
    if (n == 0 || n >= MAX_PATH) return {};
    const std::wstring full(path, n);
    const std::size_t slash = full.rfind(L'\\');
    return slash == std::wstring::npos ? full : full.substr(slash + 1);
}

unsigned long CurrentThreadId() {
    return ::GetCurrentThreadId();
}

}  // namespace ov::platform
