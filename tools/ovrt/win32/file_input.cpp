#include <windows.h>

#include <cerrno>
#include <string>

#include "file_input.h"
#include "platform.h"

namespace ov::tool::platform {

namespace {

std::string Reason(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return "No such file or directory";
        case ERROR_ACCESS_DENIED:
            return "Permission denied";
        case ERROR_SHARING_VIOLATION:
            return "The file is in use by another process";
        default:
            return "Windows error " + std::to_string(error);
    }
}

}  // namespace

InputFile::~InputFile() {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the handle is held as a number
    if (m_own) ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

bool InputFile::Open(const std::string& name, std::string& reason, int& error) {
    if (name == "-") {
        m_handle = reinterpret_cast<std::intptr_t>(::GetStdHandle(STD_INPUT_HANDLE));
        return true;
    }
    const std::optional<std::wstring> wide = Utf8ToWide(name);
    const HANDLE file =
        wide ? ::CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
             : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = wide ? ::GetLastError() : ERROR_INVALID_NAME;
        const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
        error = missing ? ENOENT : static_cast<int>(code);
        reason = Reason(code);
        // A folder cannot be opened as a file: say so, as the access it reports is not the
        // reason.
        const DWORD attributes = wide ? ::GetFileAttributesW(wide->c_str()) : 0;
        if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            error = EISDIR;
            reason = "Is a directory";
        }
        return false;
    }
    m_handle = reinterpret_cast<std::intptr_t>(file);
    m_own = true;
    return true;
}

long long InputFile::Read(char* buffer, std::size_t n, std::string& reason) {
    DWORD got = 0;
    const DWORD want = n > 0x10000000 ? 0x10000000 : static_cast<DWORD>(n);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the handle is held as a number
    if (!::ReadFile(reinterpret_cast<HANDLE>(m_handle), buffer, want, &got, nullptr)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_BROKEN_PIPE) return 0;  // the writer of a pipe is done
        reason = Reason(error);
        return -1;
    }
    return got;
}

}  // namespace ov::tool::platform
