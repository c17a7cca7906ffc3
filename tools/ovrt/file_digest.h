#pragma once
#include <string>

namespace ovrt::platform {

struct FileDigest {
    bool ok = false;
    unsigned char sha256[32] = {};
    std::string reason;  // the system's words for why the file could not be read
    int error = 0;       // and its error number
};

// SHA-256 of the file `name`, spelled as the system spells it (any bytes), or of standard
// input for "-". A pipe is read to its end; any other file no further than the size it
// reports when opened, so a file of the kernel that reports no size reads as empty and
// never without end.
FileDigest Sha256OfFile(const std::string& name);

}  // namespace ovrt::platform
