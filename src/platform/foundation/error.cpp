#include "platform/foundation/error.h"

#include <string>

namespace ov::platform {

namespace {

class OvCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "ov"; }

    std::string message(int value) const override {
        switch (static_cast<errc>(value)) {
            case errc::buffer_too_small:
                return "the buffer is too small";
            case errc::refused_by_trust:
                return "refused by trust";
            case errc::not_found:
                return "not found";
            case errc::wrong_type:
                return "a value of another type";
            case errc::not_supported:
                return "not supported on this system";
            case errc::sharing_violation:
                return "held open elsewhere without sharing";
            case errc::no_socket:
                return "no socket is bound there";
            case errc::cannot_tell:
                return "the system does not tell who owns its sockets";
            case errc::no_account:
                return "no such user or group";
        }
        return "unknown error";
    }

    bool equivalent(const std::error_code& code, int condition) const noexcept override {
        if (code.category() == *this) return code.value() == condition;
        // The numbers of the two categories are unrelated: on Linux ENOENT is 2 while
        // errc::not_found is 3, so a system value goes through SystemErrorMeans. Codes of other
        // categories don't match here.
        return code.category() == std::system_category() &&
               platform::SystemErrorMeans(code.value(), static_cast<errc>(condition));
    }
};

}  // namespace

const std::error_category& ov_category() noexcept {
    // Categories compare by address, so every code and condition must refer to this single
    // instance.
    static const OvCategory category;
    return category;
}

std::error_code make_error_code(errc e) noexcept {
    return {static_cast<int>(e), ov_category()};
}

std::error_condition make_error_condition(errc e) noexcept {
    return {static_cast<int>(e), ov_category()};
}

long ReportedNumber(const std::error_code& code) noexcept {
    if (code.category() != ov_category()) return code.value();
    switch (static_cast<errc>(code.value())) {
        case errc::not_found:
            return kReportedNotFound;
        case errc::wrong_type:
            return kReportedWrongType;
        case errc::sharing_violation:
            return kReportedSharingViolation;
        case errc::not_supported:
            return kReportedNotSupported;
        case errc::buffer_too_small:
            return kReportedBufferTooSmall;
        case errc::refused_by_trust:
        case errc::no_socket:
        case errc::cannot_tell:
        case errc::no_account:
            break;
    }
    return code.value();
}

}  // namespace ov::platform
