#pragma once
// File and buffer digests over the platform's digest, and their text form.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ovruntime/status.h"

namespace ov::integrity {

// Chunk size of every file read: memory use does not depend on the file's size.
constexpr std::size_t kFileChunk = 16384;

// Where a digest's bytes come from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `length` bytes: the count read, 0 at the end, -1 with `error` set.
    virtual long long Read(unsigned char* buffer, std::size_t length, int& error) = 0;
};

// SHA-256 of what `source` yields, never asking for more than `size` bytes in all, read in
// kFileChunk pieces, into out[0..31]. OV_E_INVALID_PARAMETER when there is nothing to digest
// (`size` 0, or the first read gives nothing or fails), OV_E_FAIL when a later read fails
// (`readErrno` then holds its error) or the digest is refused, else OV_S_OK.
OV_STATUSCODE Sha256Source(ByteSource& source, std::uint64_t size, unsigned char* out,
                           unsigned int& bytesRead, int& readErrno);

// SHA-256 of the regular file `path`, read up to the size it reported when it was opened: a
// file that reports 0 is an empty file, whatever a read would yield. OV_E_INVALID_PARAMETER
// when it cannot be opened (or is no regular file) or is empty; otherwise as Sha256Source.
OV_STATUSCODE Sha256File(const wchar_t* path, unsigned char* out, unsigned int& bytesRead,
                         int& readErrno);

// Bytes as lowercase hexadecimal, two zero-filled digits each, first byte first.
std::string HexLower(const unsigned char* data, std::size_t length);

}  // namespace ov::integrity
