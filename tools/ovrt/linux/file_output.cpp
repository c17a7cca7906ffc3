/*
 * Writes a whole buffer to a file so that the target name appears only once the content is
 * complete. WriteFileWhole fills an exclusively created temporary file in the target's directory,
 * flushes and closes it, then has Publish give it the final name. A failure after creation removes
 * the temporary file and comes back as text, while an empty string means success.
 */
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "file_output.h"
#include "platform/foundation/error.h"

namespace ov::tool::platform {

namespace {

std::string Reason(const std::string& what, int error) {
    return what + ": " + ov::platform::SystemErrorText(error);
}

// Gives the finished temporary file its name; without `replace` only where the name is free.
int Publish(const std::string& temp, const std::string& path, bool replace) {
    if (replace) return ::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // Other errors are final, such as EEXIST for a taken name; only these two lead to the link
    // below.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without RENAME_NOREPLACE: a hard link is just as exclusive.
    if (::link(temp.c_str(), path.c_str()) != 0) return errno;
    ::unlink(temp.c_str());
    return 0;
}

}  // namespace

std::string WriteFileWhole(const std::string& path, const unsigned char* data, std::size_t size,
                           bool replace) {
    struct stat st {};
    // An early answer that saves the writing; Publish still refuses a name that gets taken in the
    // meantime.
    if (!replace && ::lstat(path.c_str(), &st) == 0)
        return path + " exists (give -f to replace it)";
    // The temporary file shares the target's directory because a rename cannot cross file systems:
    // "out/a.bin" gives "out/", and "a.bin" gives "".
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::random_device random;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = dir + ".ovrt-" + std::to_string(random()) + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return Reason("cannot create a file beside " + path, errno);
    }
    if (fd < 0) return Reason("cannot create a file beside " + path, EEXIST);
    std::size_t done = 0;
    int error = 0;
    while (done < size && error == 0) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            error = errno;
        }
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0) error = Publish(temp, path, replace);
    if (error != 0) {
        ::unlink(temp.c_str());
        if (error == EEXIST) return path + " exists (give -f to replace it)";
        return Reason("cannot write " + path, error);
    }
    return {};
}

}  // namespace ov::tool::platform
