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

long ReportedNumber(const std::error_code& code) noexcept {
    if (code.category() != ov_category()) return code.value();
    // The numbers the messages print for these conditions are the documented ones of the
    // calls they name (a missing value, more data, ...), also where no such call is underneath.
    switch (static_cast<errc>(code.value())) {
        case errc::not_found:
            return 2;
        case errc::wrong_type:
            return 13;
        case errc::sharing_violation:
            return 32;
        case errc::not_supported:
            return 120;
        case errc::buffer_too_small:
            return 234;
        case errc::refused_by_trust:
        case errc::no_socket:
        case errc::cannot_tell:
        case errc::no_account:
            break;
    }
    return code.value();
}

}  // namespace ov::platform
