/*
 * Reads files through Win32 handles, either hashing them with CNG or handing out their bytes
 * through InputFile. Names arrive as UTF-8 and are widened first; one that cannot be converted is
 * reported as an invalid name. Standard input is borrowed and left open. A broken pipe counts as
 * the normal end of data in both read paths, since Windows reports a writer's exit that way.
 */
#include <windows.h>
// after windows.h, whose types it uses
#include <bcrypt.h>

#include <cerrno>
#include <string>
#include <vector>

#include "file_digest.h"
#include "platform.h"

namespace ovrt::platform {

namespace {

// Gives the common errors fixed English words, independent of the system's language; the rest show
// only their number.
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

FileDigest Sha256OfFile(const std::string& name) {
    FileDigest result;
    auto failed = [&result](DWORD error) {
        // Both not-found codes become ENOENT so callers can test for a missing file portably;
        // other errors keep their Windows number, which is not an errno value.
        result.error = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                           ? ENOENT
                           : static_cast<int>(error);
        result.reason = Reason(error);
        return result;
    };
    const bool standardInput = name == "-";
    HANDLE file = ::GetStdHandle(STD_INPUT_HANDLE);
    if (!standardInput) {
        const std::optional<std::wstring> wide = Utf8ToWide(name);
        if (!wide) return failed(ERROR_INVALID_NAME);
        // Sharing for writing lets a file be read while another process has it open to write, such
        // as a growing log.
        file = ::CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return failed(::GetLastError());
    }
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // The && skips the second call when the first fails. Handles that were not obtained stay null,
    // which the cleanup below tests.
    bool ok =
        BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
        BCRYPT_SUCCESS(::BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0));
    DWORD error = ok ? 0 : ERROR_NOT_ENOUGH_MEMORY;
    std::vector<unsigned char> buf(1 << 16);
    while (ok) {
        DWORD n = 0;
        if (!::ReadFile(file, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr)) {
            error = ::GetLastError();
            ok = error == ERROR_BROKEN_PIPE;  // the writer of a pipe is done
            break;
        }
        if (n == 0) break;
        // A hashing failure ends the loop with `error` still 0, which is reported as
        // ERROR_READ_FAULT at the end.
        ok = BCRYPT_SUCCESS(::BCryptHashData(hash, buf.data(), n, 0));
    }
    if (ok) ok = BCRYPT_SUCCESS(::BCryptFinishHash(hash, result.sha256, 32, 0));
    // The hash goes before the provider it was created from.
    if (hash != nullptr) ::BCryptDestroyHash(hash);
    if (alg != nullptr) ::BCryptCloseAlgorithmProvider(alg, 0);
    if (!standardInput) ::CloseHandle(file);
    if (!ok) return failed(error != 0 ? error : ERROR_READ_FAULT);
    result.ok = true;
    return result;
}

bool CacheCanServe(const std::string& name) {
    if (name == "-") return false;
    const std::optional<std::wstring> wide = Utf8ToWide(name);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // Attributes are queried by name, without opening the file for its data.
    if (!wide || ::GetFileAttributesExW(wide->c_str(), GetFileExInfoStandard, &data) == 0)
        return false;
    const bool folderOrDevice =
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0;
    // The size comes in two 32-bit halves: a file of exactly 4 GiB has a low half of 0 and a high
    // half of 1, so both are tested.
    return !folderOrDevice && (data.nFileSizeHigh != 0 || data.nFileSizeLow != 0);
}

InputFile::~InputFile() {
    if (own_) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool InputFile::Open(const std::string& name, std::string& reason) {
    if (name == "-") {
        handle_ = reinterpret_cast<std::intptr_t>(::GetStdHandle(STD_INPUT_HANDLE));
        return true;
    }
    const std::optional<std::wstring> wide = Utf8ToWide(name);
    const HANDLE file =
        wide ? ::CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
             : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE) {
        // GetLastError is asked only when CreateFileW really ran; after a failed conversion it
        // would give an unrelated code.
        reason = Reason(wide ? ::GetLastError() : ERROR_INVALID_NAME);
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    own_ = true;
    return true;
}

long long InputFile::Read(char* buffer, std::size_t n, std::string& reason) {
    DWORD got = 0;
    // ReadFile takes a 32-bit count. Without the cap a request of 4 GiB would be cut to 0 and look
    // like the end of the file.
    const DWORD want = n > 0x10000000 ? 0x10000000 : static_cast<DWORD>(n);
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, want, &got, nullptr)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_BROKEN_PIPE) return 0;  // the writer of a pipe is done
        reason = Reason(error);
        return -1;
    }
    return got;
}

}  // namespace ovrt::platform
