#include "platform/foundation/process_info.h"

#include <unistd.h>

#include <climits>

namespace ov::platform {

std::string CurrentExecutablePath() {
    char buf[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<std::size_t>(n));
}

unsigned long CurrentThreadId() { return static_cast<unsigned long>(::gettid()); }

}  // namespace ov::platform
