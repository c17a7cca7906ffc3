#pragma once
#include <cstddef>
#include <string>

namespace ov::tool::platform {

// Writes `data` as the file `path`, whole or not at all: into a new file beside it, made
// exclusively and never through a symbolic link, which then takes the name. An existing
// `path` (a symbolic link included, which is replaced, never followed) is kept unless
// `replace`. Empty on success, else the reason in words.
std::string WriteFileWhole(const std::string& path, const unsigned char* data, std::size_t size,
                           bool replace);

}  // namespace ov::tool::platform
