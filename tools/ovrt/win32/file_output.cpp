/*
 * Writes a whole file so that its final name never shows partial contents. The data goes to a
 * randomly named temporary file in the same folder, is flushed and closed, and is then moved onto
 * the target. WriteFileWhole returns an empty string on success and a message otherwise.
 */
#include <windows.h>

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

}  // namespace

std::string WriteFileWhole(const std::string& path, const unsigned char* data, std::size_t size,
                           bool replace) {
    const std::optional<std::wstring> target = Utf8ToWide(path);
    if (!target) return path + ": the name is not UTF-8 text";
    // An early answer before anything is written. A file that appears later is still caught by the
    // move, which without the replace flag refuses an existing target.
    if (!replace && ::GetFileAttributesW(target->c_str()) != INVALID_FILE_ATTRIBUTES)
        return path + " exists (give -f to replace it)";
    const std::size_t slash = target->find_last_of(L"\\/");
    std::wstring dir;
    // Keeps the slash: "out\sums.txt" gives "out\", and a bare name gives the current folder.
    // Staying in the target's folder keeps the final step a rename within it.
    if (slash != std::wstring::npos) dir = target->substr(0, slash + 1);
    std::random_device random;
    std::wstring temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    // Only a name already taken leads to another try, at most 16 in all; other errors, such as a
    // folder that is not there, would just repeat.
    for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = dir + L".ovrt-" + std::to_wstring(random()) + L".tmp";
        // CREATE_NEW never opens what exists, a reparse point (link) included.
        file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
            return "cannot create a file beside " + path + ": " + Reason(::GetLastError());
    }
    if (file == INVALID_HANDLE_VALUE) return "cannot create a file beside " + path;
    DWORD error = 0;
    std::size_t done = 0;
    // WriteFile may take less than was offered, so the loop continues from what was accepted. The
    // first error ends it and is kept for the message.
    while (done < size && error == 0) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(size - done);
        if (!::WriteFile(file, data + done, want, &n, nullptr)) error = ::GetLastError();
        done += n;
    }
    // The flush comes before the move, so the data is handed to the disk before the final name
    // refers to it.
    if (error == 0 && !::FlushFileBuffers(file)) error = ::GetLastError();
    ::CloseHandle(file);
    // MoveFileEx replaces a link itself, never its target; without the flag it keeps `path`.
    if (error == 0 &&
        !::MoveFileExW(temp.c_str(), target->c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0))
        error = ::GetLastError();
    // Any failure after creation removes the temporary file, and an existing target is left as it
    // was.
    if (error != 0) {
        ::DeleteFileW(temp.c_str());
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
            return path + " exists (give -f to replace it)";
        return "cannot write " + path + ": " + Reason(error);
    }
    return {};
}

}  // namespace ov::tool::platform
