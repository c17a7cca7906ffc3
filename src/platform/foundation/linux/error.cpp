#include <cerrno>
#include <cstring>

#include "platform/foundation/error.h"

namespace ov::platform {

bool SystemErrorMeans(int value, errc condition) noexcept {
    switch (condition) {
        case errc::not_found:
            return value == ENOENT;
        case errc::not_supported:
            return value == ENOSYS || value == EOPNOTSUPP;
        default:
            return false;
    }
}

}  // namespace ov::platform

namespace ov::platform {

std::string SystemErrorText(int value) {
    char buffer[256];
    // The GNU form: the text, in `buffer` or a static one; unlike strerror, safe on any thread.
    return ::strerror_r(value, buffer, sizeof buffer);
}

std::error_code LastSystemError() noexcept {
    return SystemError(errno);
}

}  // namespace ov::platform
