#include <windows.h>
#include <bcrypt.h>

#include <cerrno>
#include <string>
#include <vector>

#include "file_digest.h"
#include "platform.h"

namespace ovrt::platform {

namespace {

std::string Reason(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return "No such file or directory";
        case ERROR_ACCESS_DENIED: return "Permission denied";
        case ERROR_SHARING_VIOLATION: return "The file is in use by another process";
        default: return "Windows error " + std::to_string(error);
    }
}

}  // namespace

FileDigest Sha256OfFile(const std::string& name) {
    FileDigest result;
    auto failed = [&result](DWORD error) {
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
        file = ::CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return failed(::GetLastError());
    }
    // A disk file is read no further than the size it reports; a pipe to its end.
    unsigned long long left = ~0ULL;
    if (::GetFileType(file) == FILE_TYPE_DISK) {
        LARGE_INTEGER size{};
        if (::GetFileSizeEx(file, &size)) left = static_cast<unsigned long long>(size.QuadPart);
    }
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM,
                                                           nullptr, 0)) &&
              BCRYPT_SUCCESS(::BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0));
    DWORD error = ok ? 0 : ERROR_NOT_ENOUGH_MEMORY;
    std::vector<unsigned char> buf(1 << 16);
    while (ok && left > 0) {
        const DWORD want =
            static_cast<DWORD>(left < buf.size() ? left : static_cast<unsigned long long>(buf.size()));
        DWORD n = 0;
        if (!::ReadFile(file, buf.data(), want, &n, nullptr)) {
            error = ::GetLastError();
            ok = error == ERROR_BROKEN_PIPE;  // the writer of a pipe is done
            break;
        }
        if (n == 0) break;
        ok = BCRYPT_SUCCESS(::BCryptHashData(hash, buf.data(), n, 0));
        left -= n;
    }
    if (ok) ok = BCRYPT_SUCCESS(::BCryptFinishHash(hash, result.sha256, 32, 0));
    if (hash != nullptr) ::BCryptDestroyHash(hash);
    if (alg != nullptr) ::BCryptCloseAlgorithmProvider(alg, 0);
    if (!standardInput) ::CloseHandle(file);
    if (!ok) return failed(error != 0 ? error : ERROR_READ_FAULT);
    result.ok = true;
    return result;
}

}  // namespace ovrt::platform
