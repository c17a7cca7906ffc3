#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <random>

#include "file_output.h"
#include "platform/foundation/error.h"

namespace ov::tool::platform {

namespace {

std::string Reason(const std::string& what, int error) {
    return what + ": " + ov::platform::SystemErrorText(error);
}

std::string Exists(const std::string& path) {
    return path + " exists (give -f to replace it)";
}

// Linux gives EAGAIN and EWOULDBLOCK one value; POSIX allows two.
bool IsWouldBlock(int error) {
#if EAGAIN == EWOULDBLOCK
    return error == EAGAIN;
#else
    return error == EAGAIN || error == EWOULDBLOCK;
#endif
}

// Writes all of `data` to `fd`; 0 or the error. A descriptor someone else made non-blocking
// (a shared terminal) is waited on rather than given up.
int WriteAll(int fd, const unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && IsWouldBlock(errno)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, -1);
        } else if (n < 0 && errno != EINTR) {
            return errno;
        }
    }
    return 0;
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

// Writes into what is at `path` (a device, a FIFO, a terminal) where it is. Sets `regular`
// and writes nothing when the opened file is a regular one after all (it was swapped in
// after the look), which is then replaced as one.
std::string WriteInPlace(const std::string& path, const unsigned char* data, std::size_t size,
                         bool& regular) {
    // A FIFO's open waits for its reader, as any writer's does.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Reason("cannot write " + path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISREG(st.st_mode)) {
        ::close(fd);
        regular = true;
        return {};
    }
    int error = WriteAll(fd, data, size);
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    return error == 0 ? std::string() : Reason("cannot write " + path, error);
}

// The new file beside `path`, written and closed: its name, or nullopt with `problem` set.
// `mode`, when given, is the replaced file's, which the new one takes.
std::optional<std::string> WriteBeside(const std::string& path, const unsigned char* data,
                                       std::size_t size, std::optional<mode_t> mode,
                                       std::string& problem) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::random_device random;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = dir + ".ovrt-" + std::to_string(random()) + ".tmp";
        // Private until written: it takes a replaced file's permissions only then.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    mode ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) {
            problem = Reason("cannot create a file beside " + path, errno);
            return std::nullopt;
        }
    }
    if (fd < 0) {
        problem = Reason("cannot create a file beside " + path, EEXIST);
        return std::nullopt;
    }
    int error = WriteAll(fd, data, size);
    if (error == 0 && mode && ::fchmod(fd, *mode) != 0) error = errno;
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        problem = Reason("cannot write " + path, error);
        return std::nullopt;
    }
    return temp;
}

std::string Replace(const std::string& path, const unsigned char* data, std::size_t size,
                    bool replace, std::optional<mode_t> mode) {
    std::string problem;
    const std::optional<std::string> temp = WriteBeside(path, data, size, mode, problem);
    if (!temp) return problem;
    const int error = Publish(*temp, path, replace);
    if (error == 0) return {};
    ::unlink(temp->c_str());
    return error == EEXIST ? Exists(path) : Reason("cannot write " + path, error);
}

}  // namespace

std::string WriteFileWhole(const std::string& path, const unsigned char* data, std::size_t size,
                           bool replace) {
    struct stat own {};
    if (::lstat(path.c_str(), &own) != 0) return Replace(path, data, size, false, std::nullopt);
    if (!replace) return Exists(path);
    if (S_ISDIR(own.st_mode)) return Reason("cannot write " + path, EISDIR);
    // Followed to its end: /dev/stdout and links like it name what is to be written.
    struct stat target {};
    const bool reached = ::stat(path.c_str(), &target) == 0;
    if (reached && !S_ISREG(target.st_mode) && !S_ISDIR(target.st_mode)) {
        bool regular = false;
        std::string problem = WriteInPlace(path, data, size, regular);
        if (!regular) return problem;
    }
    // Only the permission bits carry over: setuid and setgid were given to other contents.
    std::optional<mode_t> mode;
    if (S_ISREG(own.st_mode)) mode = own.st_mode & 0777;
    return Replace(path, data, size, true, mode);
}

}  // namespace ov::tool::platform
