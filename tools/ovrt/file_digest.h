#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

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

// A file read from start to end (a checksum list): standard input for "-".
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    // False with the system's reason and its error number (ENOENT for a missing file).
    bool Open(const std::string& name, std::string& reason, int& error);
    // Up to n bytes: the count, 0 at the end, -1 with the system's reason.
    long long Read(char* buffer, std::size_t n, std::string& reason);

private:
    std::intptr_t m_handle = -1;  // a descriptor or a HANDLE
    bool m_own = false;
};

}  // namespace ov::tool::platform
