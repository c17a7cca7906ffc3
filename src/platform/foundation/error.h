#pragma once
// Errors across the platform boundary are std::error_code: the system category for what the
// system reports (errno on Linux, GetLastError or an LSTATUS on Windows), and the one `ov`
// category below for the conditions that are ours. Callers ask what a code means through
// ov::platform::Means (error_condition equivalence), never through a number of one system.
#include <string>
#include <system_error>

namespace ov::platform {

enum class errc {
    buffer_too_small = 1,  // the size needed travels in the call's size out-parameter
    refused_by_trust,
    not_found,
    wrong_type,         // a value of another type than asked for
    not_supported,      // the call does not exist on this system
    sharing_violation,  // held open elsewhere without sharing
    // Who owns a loopback socket:
    no_socket,    // no socket is bound there (it was closed)
    cannot_tell,  // the system does not say who owns its sockets
    no_account,   // a user or group name that names no account
};

const std::error_category& ov_category() noexcept;
std::error_code make_error_code(errc e) noexcept;
std::error_condition make_error_condition(errc e) noexcept;

// Whether `code`, of either category, means the condition: the system's file-not-found error
// on Windows, ENOENT on Linux and errc::not_found itself all mean errc::not_found.
inline bool Means(const std::error_code& code, errc condition) noexcept {
    return code == make_error_condition(condition);
}

// A system error number as a code of the system category.
inline std::error_code SystemError(int value) noexcept {
    return {value, std::system_category()};
}

// The calling thread's last system error: errno on Linux, GetLastError on Windows (each
// system's file).
std::error_code LastSystemError() noexcept;

// The number a message prints for `code`: the system's value for a system error; for one of
// ours, the number the Windows calls document for that condition (below), so a message reads
// the same on both systems, also where no such call is underneath.
long ReportedNumber(const std::error_code& code) noexcept;
inline constexpr long kReportedNotFound = 2;           // a missing file, key or value
inline constexpr long kReportedWrongType = 13;         // invalid data
inline constexpr long kReportedSharingViolation = 32;  // held open elsewhere
inline constexpr long kReportedNotSupported = 120;     // a call the system does not implement
inline constexpr long kReportedBufferTooSmall = 234;   // more data

// The system's own text for its error number `value` (the description of an errno on Linux;
// FormatMessage's on Windows, without its closing full stop and line end, or "error N" where
// the system has none). Each system's file.
std::string SystemErrorText(int value);

// Whether the system's error number `value` is one case of `condition` (each system's file).
bool SystemErrorMeans(int value, errc condition) noexcept;

}  // namespace ov::platform

template <>
struct std::is_error_code_enum<ov::platform::errc> : std::true_type {};
