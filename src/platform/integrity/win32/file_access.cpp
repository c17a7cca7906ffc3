#include <windows.h>

#include <string_view>

#include "foundation/text_convert.h"
#include "platform/foundation/error.h"
#include "platform/integrity/file_access.h"

namespace ov::platform {
namespace {

// FILETIME counts 100 ns steps from 1601-01-01; the cache keeps seconds from 1970-01-01.
constexpr long long kUnixEpochInFileTime = 116444736000000000LL;
constexpr long long kFileTimePerSecond = 10000000LL;

// Drops the part below a second: 15000000 ticks past the Unix epoch give 1. Times before 1970 come
// out negative, rounded toward zero.
std::int64_t UnixSeconds(const FILETIME& t) {
    const long long ticks = static_cast<long long>(
        (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    return (ticks - kUnixEpochInFileTime) / kFileTimePerSecond;
}

std::string Describe(const char* call, DWORD error, const wchar_t* path) {
    std::string out = call;
    out += ": ";
    out += SystemErrorText(static_cast<int>(error));
    out += ": \"";
    out += foundation::WideToUtf8(path);
    out += '"';
    return out;
}

HANDLE Handle(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);  // NOLINT(performance-no-int-to-ptr): held as a number
}

}  // namespace

FactsResult QueryFileFacts(std::wstring_view view, FileFacts& facts, std::string& what) {
    facts = {};
    const wchar_t* const path = view.data();
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (::GetFileAttributesExW(path, GetFileExInfoStandard, &data) == 0) {
        const DWORD error = ::GetLastError();
        what = Describe("GetFileAttributesExW", error, path);
        // A missing directory on the way is ERROR_PATH_NOT_FOUND: not a missing file.
        if (error == ERROR_FILE_NOT_FOUND) return FactsResult::FileNotFound;
        return error == ERROR_PATH_NOT_FOUND ? FactsResult::PathNotFound : FactsResult::Failed;
    }
    facts.lastWriteTime = UnixSeconds(data.ftLastWriteTime);
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        what = Describe("file size", ERROR_ACCESS_DENIED, path) + " (not a regular file)";
        return FactsResult::Failed;
    }
    facts.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return FactsResult::Ok;
}

ReadableFile::~ReadableFile() {
    if (m_handle != -1) ::CloseHandle(Handle(m_handle));
}

bool ReadableFile::Open(const wchar_t* path) {
    if (m_handle != -1) return false;
    // Shared as the C runtime's "rb" shares: others may read and write meanwhile.
    const HANDLE h = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, which is -1 and not null; m_handle uses
    // the same value for "not open".
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    // Only disk files: pipes, consoles and devices have no size to stop at.
    if (::GetFileType(h) != FILE_TYPE_DISK || ::GetFileSizeEx(h, &size) == 0 || size.QuadPart < 0) {
        ::CloseHandle(h);
        return false;
    }
    m_handle = reinterpret_cast<std::intptr_t>(h);
    m_size = static_cast<std::uint64_t>(size.QuadPart);
    return true;
}

long long ReadableFile::Read(unsigned char* buffer, std::size_t length, int& error) {
    DWORD got = 0;
    // ReadFile takes a 32-bit count, so a larger request is cut to 2 GiB - 1 and the caller has to
    // read again for the rest.
    const DWORD want = length > 0x7FFFFFFFU ? 0x7FFFFFFFU : static_cast<DWORD>(length);
    if (::ReadFile(Handle(m_handle), buffer, want, &got, nullptr) == 0) {
        error = static_cast<int>(::GetLastError());
        return -1;
    }
    // 0 means the end of the file, not an error.
    return got;
}

}  // namespace ov::platform
