/*
 * Reads files through POSIX descriptors, either hashing them with OpenSSL or handing out their
 * bytes through InputFile. Standard input is borrowed in both paths and left open, while
 * descriptors opened here are closed by a destructor. Interrupted reads are retried, so a signal
 * does not look like a failed file.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <openssl/evp.h>

#include "file_digest.h"

namespace ovrt::platform {

FileDigest Sha256OfFile(const std::string& name) {
    FileDigest result;
    auto failed = [&result](int error) {
        result.error = error;
        result.reason = std::strerror(error);
        return result;
    };
    const bool standardInput = name == "-";
    const int fd =
        standardInput ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return failed(errno);
    // Closes the descriptor on every return below. The error number is passed to failed() before
    // this destructor runs, so close cannot disturb it.
    struct Closer {
        int fd;
        bool own;
        ~Closer() {
            if (own) ::close(fd);
        }
    } closer{fd, !standardInput};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failed(errno);
    // open accepts a directory for reading, so it is turned away here, before any hashing is set
    // up.
    if (S_ISDIR(st.st_mode)) return failed(EISDIR);

    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return failed(ENOMEM);
    std::vector<unsigned char> buf(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed(errno);
        }
        // Only a zero count ends the loop: a pipe or terminal may return less than a full buffer
        // long before its end.
        if (n == 0) break;
        if (EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(n)) != 1)
            return failed(EIO);
    }
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), result.sha256, &len) != 1 || len != 32) return failed(EIO);
    result.ok = true;
    return result;
}

bool CacheCanServe(const std::string& name) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file qualifies. The size test keeps out
    // /proc files, which report 0 yet yield data.
    return name != "-" && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

InputFile::~InputFile() {
    if (own_) ::close(static_cast<int>(handle_));
}

bool InputFile::Open(const std::string& name, std::string& reason) {
    if (name == "-") {
        handle_ = STDIN_FILENO;
        return true;
    }
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    handle_ = fd;
    own_ = true;
    return true;
}

// May return fewer than n bytes; callers repeat the call until it gives 0.
long long InputFile::Read(char* buffer, std::size_t n, std::string& reason) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(handle_), buffer, n);
        if (got >= 0) return got;
        if (errno != EINTR) {
            reason = std::strerror(errno);
            return -1;
        }
    }
}

}  // namespace ovrt::platform
