/*
 * Reads a named file, or standard input for "-", through one descriptor, handing failures back as
 * system error text.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "file_input.h"
#include "platform/foundation/error.h"

namespace ov::tool::platform {

InputFile::~InputFile() {
    if (m_own) ::close(static_cast<int>(m_handle));
}

bool InputFile::Open(const std::string& name, std::string& reason, int& error) {
    if (name == "-") {
        // m_own is not set here, so the destructor leaves standard input open.
        m_handle = STDIN_FILENO;
        return true;
    }
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = errno;
        reason = ov::platform::SystemErrorText(error);
        return false;
    }
    m_handle = fd;
    m_own = true;
    return true;
}

long long InputFile::Read(char* buffer, std::size_t n, std::string& reason) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(m_handle), buffer, n);
        // Zero means end of input; a short count is normal, so callers loop.
        if (got >= 0) return got;
        if (errno != EINTR) {
            reason = ov::platform::SystemErrorText(errno);
            return -1;
        }
    }
}

}  // namespace ov::tool::platform
