#pragma once
#include <cstdio>
#include <string>

namespace ov::platform {

// Opens a regular file for binary reading; null for anything else. A FIFO would block the
// open until a writer came, and a device such as /dev/zero never ends, so neither is read.
std::FILE* OpenRegularFile(const std::string& path);

}  // namespace ov::platform
