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
    const int fd = standardInput ? STDIN_FILENO
                                 : ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return failed(errno);
    struct Closer {
        int fd;
        bool own;
        ~Closer() {
            if (own) ::close(fd);
        }
    } closer{fd, !standardInput};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failed(errno);
    if (S_ISDIR(st.st_mode)) return failed(EISDIR);
    const bool toEnd = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
    std::uint64_t left = toEnd ? UINT64_MAX : static_cast<std::uint64_t>(st.st_size);

    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(),
                                                                 EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return failed(ENOMEM);
    std::vector<unsigned char> buf(1 << 16);
    while (left > 0) {
        const std::size_t want = left < buf.size() ? static_cast<std::size_t>(left) : buf.size();
        const ssize_t n = ::read(fd, buf.data(), want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed(errno);
        }
        if (n == 0) break;
        EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(n));
        left -= static_cast<std::uint64_t>(n);
    }
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), result.sha256, &len) != 1 || len != 32) return failed(EIO);
    result.ok = true;
    return result;
}

}  // namespace ovrt::platform
