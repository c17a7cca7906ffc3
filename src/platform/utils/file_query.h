#pragma once
// File access beneath the general utilities.
#include <cstdint>
#include <string>

namespace ov::platform {

enum class SizeQuery { Ok, CannotOpen, CannotQuery };

// Opens the file for attribute query only (no read access needed) and takes its size.
// A directory cannot be opened as a file.
SizeQuery QueryFileSize(const std::string& path, std::uint64_t& size);

}  // namespace ov::platform
