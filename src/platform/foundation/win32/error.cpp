#include <windows.h>

#include <string>

#include "foundation/text_convert.h"
#include "platform/foundation/error.h"

namespace ov::platform {

bool SystemErrorMeans(int value, errc condition) noexcept {
    switch (condition) {
        case errc::buffer_too_small:
            return value == ERROR_INSUFFICIENT_BUFFER || value == ERROR_MORE_DATA;
        case errc::not_found:
            return value == ERROR_FILE_NOT_FOUND || value == ERROR_PATH_NOT_FOUND;
        case errc::wrong_type:
            return value == ERROR_INVALID_DATA;
        case errc::not_supported:
            return value == ERROR_CALL_NOT_IMPLEMENTED;
        case errc::sharing_violation:
            return value == ERROR_SHARING_VIOLATION;
        // These conditions have no Windows number here, so no system error matches them.
        case errc::refused_by_trust:
        case errc::no_socket:
        case errc::cannot_tell:
        case errc::no_account:
            return false;
    }
    return false;
}

}  // namespace ov::platform

namespace ov::platform {

std::string SystemErrorText(int value) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(value), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n != 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
    // FormatMessageW allocated the text, so it is released with LocalFree once copied.
    if (text != nullptr) ::LocalFree(text);
    // System messages end in a period and a line break; trimming them lets the text sit inside a
    // longer line.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    // The cast prints the number unsigned: -1 becomes "error 4294967295".
    if (message.empty()) return "error " + std::to_string(static_cast<DWORD>(value));
    return foundation::WideToUtf8(message);
}

// Call it right after the failing call, since a later API call may overwrite the thread's last
// error.
std::error_code LastSystemError() noexcept {
    return SystemError(static_cast<int>(::GetLastError()));
}

// ReportedNumber (error.cpp) prints the system's own numbers for our conditions.
static_assert(kReportedNotFound == ERROR_FILE_NOT_FOUND &&
              kReportedWrongType == ERROR_INVALID_DATA &&
              kReportedSharingViolation == ERROR_SHARING_VIOLATION &&
              kReportedNotSupported == ERROR_CALL_NOT_IMPLEMENTED &&
              kReportedBufferTooSmall == ERROR_MORE_DATA);

}  // namespace ov::platform
