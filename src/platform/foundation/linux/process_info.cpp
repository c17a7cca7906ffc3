/*
 * Asks the kernel for the running executable's name and the calling thread's id, keeping no state.
 */
#include "platform/foundation/process_info.h"

#include <unistd.h>

#include <climits>
#include <string_view>

#include "foundation/text_convert.h"

namespace ov::platform {

std::wstring CurrentExecutableName() {
    char buf[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string_view path(buf, static_cast<std::size_t>(n));
    // "/usr/bin/velkor" has its last slash at 8, so 9 bytes go and "velkor" remains.
    const std::size_t slash = path.rfind('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    return foundation::Utf8ToWide(path);
}

unsigned long CurrentThreadId() {
    return static_cast<unsigned long>(::gettid());
}

}  // namespace ov::platform
