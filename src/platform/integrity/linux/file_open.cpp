#include "platform/integrity/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ov::platform {

std::FILE* OpenRegularFile(const std::string& path) {
    // Non-blocking only for the open itself, so that a FIFO cannot hold it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "rb");
    if (f == nullptr) ::close(fd);
    return f;
}

}  // namespace ov::platform
