#pragma once
// File access beneath the general utilities.
#include <cstdint>
#include <cstdio>
#include <string>

namespace ov::platform {

enum class SizeQuery { Ok, CannotOpen, CannotQuery };

// Opens the file for attribute query only (no read or write access, no sharing asked, an
// existing file) and takes its size. A directory cannot be opened as a file.
SizeQuery QueryFileSize(const std::wstring& path, std::uint64_t& size);

// Opens the file for reading its bytes as they are; null when it cannot be opened.
std::FILE* OpenFileForReading(const std::wstring& path);

}  // namespace ov::platform
