#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

#include "ovruntime/status.h"

namespace ov::integrity {

// Chunk size of every file read: memory use does not depend on the file's size.
constexpr std::size_t kFileChunk = 16384;

// SHA-256 of everything `stream` yields, read in kFileChunk pieces, into out[0..31].
// OV_E_INVALID_PARAMETER when the first read gives nothing (empty stream or immediate read
// error), OV_E_FAIL when a later read fails (`readErrno` then holds errno), else OV_S_OK.
OV_STATUSCODE Sha256Stream(std::FILE* stream, unsigned char* out, unsigned int& bytesRead,
                           int& readErrno);

// One-shot SHA-256 of a buffer; false when libcrypto refuses.
bool Sha256Buffer(const unsigned char* data, std::size_t length, unsigned char* out);

// Bytes as lowercase hexadecimal, two zero-filled digits each, first byte first.
std::string HexLower(const unsigned char* data, std::size_t length);

}  // namespace ov::integrity
