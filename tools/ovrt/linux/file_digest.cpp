#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_digest.h"
#include "platform/foundation/error.h"

namespace ovrt::platform {

bool CacheCanServe(const std::string& name) {
    struct stat st {};
    return name != "-" && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

InputFile::~InputFile() {
    if (own_) ::close(static_cast<int>(handle_));
}

bool InputFile::Open(const std::string& name, std::string& reason, int& error) {
    if (name == "-") {
        handle_ = STDIN_FILENO;
        return true;
    }
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = errno;
        reason = ov::SystemErrorText(error);
        return false;
    }
    handle_ = fd;
    own_ = true;
    return true;
}

long long InputFile::Read(char* buffer, std::size_t n, std::string& reason) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(handle_), buffer, n);
        if (got >= 0) return got;
        if (errno != EINTR) {
            reason = ov::SystemErrorText(errno);
            return -1;
        }
    }
}

}  // namespace ovrt::platform
