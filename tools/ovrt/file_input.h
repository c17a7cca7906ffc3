#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace ov::tool::platform {

// A file read from start to end (a checksum list, an input to compress): standard input for
// "-".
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
