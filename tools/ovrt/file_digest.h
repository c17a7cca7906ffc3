#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "file_input.h"

namespace ov::tool::platform {

struct FileDigest {
    bool ok = false;
    unsigned char sha256[32] = {};
    std::string reason;  // the system's words for why the file could not be read
    int error = 0;       // and its error number
};

// SHA-256 of the file `name`, spelled as the system spells it (any bytes), or of standard
// input for "-", read to its end as sha256sum reads it: a file of the kernel that reports
// size 0 (/proc, sysfs), a pipe, a device or a socket gives all it yields.
FileDigest Sha256OfFile(const std::string& name);

// True when `name` is a regular file with data, the only kind the library's digest cache
// serves; anything else is read here and never shown to the library (opening a FIFO there
// would take a waiting writer's data).
bool CacheCanServe(const std::string& name);

}  // namespace ov::tool::platform
