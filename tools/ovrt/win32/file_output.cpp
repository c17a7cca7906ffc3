#include <windows.h>

#include <optional>
#include <random>

#include "file_output.h"
#include "platform.h"

namespace ov::tool::platform {

namespace {

// Turns a system error into one line of ASCII text, falling back to its number when the system has
// no message.
std::string Reason(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    for (DWORD i = 0; i < n; ++i) {
        const wchar_t c = text[i];
        // System messages end with a line break, which would split the caller's message.
        if (c == L'\r' || c == L'\n') break;
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    // FormatMessageW allocated the buffer, so it must be released with LocalFree.
    if (text != nullptr) ::LocalFree(text);
    return out.empty() ? "error " + std::to_string(error) : out;
}

std::string Exists(const std::string& path) {
    return path + " exists (give -f to replace it)";
}

DWORD WriteAll(HANDLE file, const unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(size - done);
        if (!::WriteFile(file, data + done, want, &n, nullptr)) return ::GetLastError();
        done += n;
    }
    return 0;
}

// What is at `path` and written to where it is (a device such as NUL or CON, a named pipe),
// opened for writing; nullopt when it is anything else (a file, a folder, nothing), which is
// left as it was: opening a file for writing neither truncates nor changes it.
std::optional<HANDLE> OpenDevice(const std::wstring& path) {
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    const DWORD type = ::GetFileType(h);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) return h;
    ::CloseHandle(h);
    return std::nullopt;
}

// The new file beside `target`, written and flushed: its name, or nullopt with `problem` set.
std::optional<std::wstring> WriteBeside(const std::wstring& target, const std::string& path,
                                        const unsigned char* data, std::size_t size,
                                        std::string& problem) {
    const std::size_t slash = target.find_last_of(L"\\/");
    std::wstring dir;
    if (slash != std::wstring::npos) dir = target.substr(0, slash + 1);
    std::random_device random;
    std::wstring temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = dir + L".ovrt-" + std::to_wstring(random()) + L".tmp";
        // CREATE_NEW never opens what exists, a reparse point (link) included.
        file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) {
            problem = "cannot create a file beside " + path + ": " + Reason(::GetLastError());
            return std::nullopt;
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        problem = "cannot create a file beside " + path;
        return std::nullopt;
    }
    DWORD error = WriteAll(file, data, size);
    if (error == 0 && !::FlushFileBuffers(file)) error = ::GetLastError();
    ::CloseHandle(file);
    if (error != 0) {
        ::DeleteFileW(temp.c_str());
        problem = "cannot write " + path + ": " + Reason(error);
        return std::nullopt;
    }
    return temp;
}

}  // namespace

std::string WriteFileWhole(const std::string& path, const unsigned char* data, std::size_t size,
                           bool replace) {
    const std::optional<std::wstring> target = Utf8ToWide(path);
    if (!target) return path + ": the name is not UTF-8 text";
    // A device or pipe is opened before anything else looks at the name: a look at a pipe's
    // name may take the one instance its server offers.
    if (replace) {
        if (const std::optional<HANDLE> device = OpenDevice(*target)) {
            const DWORD error = WriteAll(*device, data, size);
            ::CloseHandle(*device);
            return error == 0 ? std::string() : "cannot write " + path + ": " + Reason(error);
        }
    }
    const DWORD attributes = ::GetFileAttributesW(target->c_str());
    if (!replace && attributes != INVALID_FILE_ATTRIBUTES) return Exists(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return "cannot write " + path + ": Is a directory";
    std::string problem;
    const std::optional<std::wstring> temp = WriteBeside(*target, path, data, size, problem);
    if (!temp) return problem;
    // MoveFileEx replaces a link itself, never its target; without the flag it keeps `path`.
    if (::MoveFileExW(temp->c_str(), target->c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0))
        return {};
    const DWORD error = ::GetLastError();
    ::DeleteFileW(temp->c_str());
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return Exists(path);
    return "cannot write " + path + ": " + Reason(error);
}

}  // namespace ov::tool::platform
