/*
 * Hashes a file or standard input by passing 64 KiB blocks from InputFile to the system's SHA-256,
 * with `ok` set only after the final step succeeds.
 */
#include "file_digest.h"

#include <cerrno>
#include <vector>

#include "platform/integrity/digest.h"

namespace ov::tool::platform {

FileDigest Sha256OfFile(const std::string& name) {
    FileDigest result;
    InputFile file;
    if (!file.Open(name, result.reason, result.error)) return result;
    ov::platform::Digest digest;
    // Captures `result` by reference and returns a copy, so each hashing step can fail in one
    // statement.
    auto refused = [&result] {
        result.error = EIO;
        result.reason = "the system's SHA-256 refused the data";
        return result;
    };
    if (!digest.Init(ov::platform::DigestAlgorithm::Sha256)) return refused();
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const long long n = file.Read(buffer.data(), buffer.size(), result.reason);
        if (n < 0) {
            // Read gives a reason but no error number, so EIO stands for any read failure.
            result.error = EIO;
            return result;
        }
        if (n == 0) break;
        if (!digest.Update(buffer.data(), static_cast<std::size_t>(n))) return refused();
    }
    if (!digest.Final(result.sha256)) return refused();
    result.ok = true;
    return result;
}

}  // namespace ov::tool::platform
