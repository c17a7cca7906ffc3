/*
 * Computes SHA-256 over a file or other byte source in chunks, and renders bytes as hex.
 * Sha256File wraps the opened file as a ByteSource and passes it on with its size, which
 * Sha256Source takes as the upper limit of what it reads.
 */
#include "integrity/digest.h"

#include <algorithm>

#include "platform/integrity/digest.h"
#include "platform/integrity/file_access.h"

namespace ov::integrity {
namespace {

class FileSource final : public ByteSource {
public:
    explicit FileSource(platform::ReadableFile& file) : m_file(file) {}
    long long Read(unsigned char* buffer, std::size_t length, int& error) override {
        return m_file.Read(buffer, length, error);
    }

private:
    // A reference, so the file must outlive this source.
    platform::ReadableFile& m_file;
};

std::size_t NextChunk(std::uint64_t left) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(left, kFileChunk));
}

}  // namespace

OV_STATUSCODE Sha256Source(ByteSource& source, std::uint64_t size, unsigned char* out,
                           unsigned int& bytesRead, int& readErrno) {
    bytesRead = 0;
    readErrno = 0;
    if (size == 0) return OV_E_INVALID_PARAMETER;
    unsigned char chunk[kFileChunk];
    int error = 0;
    long long n = source.Read(chunk, NextChunk(size), error);
    // A first read that fails or finds nothing is an invalid parameter, with readErrno still 0;
    // only later read failures set it.
    if (n <= 0) return OV_E_INVALID_PARAMETER;

    platform::Digest digest;
    if (!digest.Init(platform::DigestAlgorithm::Sha256)) return OV_E_FAIL;
    std::uint64_t left = size;
    while (n > 0) {
        if (!digest.Update(chunk, static_cast<std::size_t>(n))) return OV_E_FAIL;
        bytesRead += static_cast<unsigned int>(n);
        left -= static_cast<std::uint64_t>(n);
        if (left == 0) break;
        n = source.Read(chunk, NextChunk(left), error);
    }
    // A source that ends early still succeeds, with bytesRead below size. After a failed read, out
    // receives the digest of the bytes so far, yet the status is OV_E_FAIL.
    const bool failed = n < 0;
    if (failed) readErrno = error;
    if (!digest.Final(out)) return OV_E_FAIL;
    return failed ? OV_E_FAIL : OV_S_OK;
}

OV_STATUSCODE Sha256File(const wchar_t* path, unsigned char* out, unsigned int& bytesRead,
                         int& readErrno) {
    bytesRead = 0;
    readErrno = 0;
    platform::ReadableFile file;
    if (!file.Open(path)) return OV_E_INVALID_PARAMETER;
    FileSource source(file);
    return Sha256Source(source, file.Size(), out, bytesRead, readErrno);
}

std::string HexLower(const unsigned char* data, std::size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(length * 2, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        // High half first: 0xA3 becomes "a3".
        text[2 * i] = kDigits[data[i] >> 4];
        text[2 * i + 1] = kDigits[data[i] & 0x0F];
    }
    return text;
}

}  // namespace ov::integrity
