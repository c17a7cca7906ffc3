#include "platform/integrity/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/text_convert.h"
#include "platform/foundation/error.h"

namespace ov::platform {
namespace {

std::string Describe(const char* call, int error, const std::string& path) {
    std::string text = call;
    text += ": ";
    text += SystemErrorText(error);
    text += ": \"";
    text += path;
    text += '"';
    return text;
}

// Whether the directory that would hold `path` exists: Linux reports a missing directory on
// the way as ENOENT too, where only a missing last component is a missing file.
bool ParentIsDirectory(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return true;  // the current directory
    const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    struct stat st {};
    return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The path as the system takes it, UTF-8. A short ASCII path (the common case on a cache hit)
// is copied into `buffer` without allocating; any other goes through the library's conversion
// into `spill`.
class NativePath {
public:
    explicit NativePath(const wchar_t* path) {
        std::size_t i = 0;
        for (; path[i] != L'\0'; ++i) {
            if (i + 1 == sizeof m_buffer || static_cast<unsigned long>(path[i]) >= 0x80) {
                m_spill = foundation::WideToUtf8(path);
                m_text = m_spill.c_str();
                return;
            }
            m_buffer[i] = static_cast<char>(path[i]);
        }
        m_buffer[i] = '\0';
    }
    NativePath(const NativePath&) = delete;
    NativePath& operator=(const NativePath&) = delete;
    const char* c_str() const { return m_text; }

private:
    char m_buffer[256];
    std::string m_spill;
    const char* m_text = m_buffer;
};

}  // namespace

FactsResult QueryFileFacts(const wchar_t* path, FileFacts& facts, std::string& what) {
    facts = {};
    const NativePath native(path);
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0) {
        const int error = errno;
        const std::string narrow = native.c_str();
        what = Describe("stat", error, narrow);
        if (error == ENOENT)
            return ParentIsDirectory(narrow) ? FactsResult::FileNotFound
                                             : FactsResult::PathNotFound;
        return error == ENOTDIR ? FactsResult::PathNotFound : FactsResult::Failed;
    }
    facts.lastWriteTime = static_cast<std::int64_t>(st.st_mtime);
    if (!S_ISREG(st.st_mode)) {
        what = Describe("file size", EPERM, native.c_str()) + " (not a regular file)";
        return FactsResult::Failed;
    }
    facts.size = static_cast<std::uint64_t>(st.st_size);
    return FactsResult::Ok;
}

ReadableFile::~ReadableFile() {
    if (m_handle >= 0) ::close(static_cast<int>(m_handle));
}

bool ReadableFile::Open(const wchar_t* path) {
    if (m_handle >= 0) return false;
    // Non-blocking only for the open itself, so that a FIFO cannot hold it.
    const NativePath native(path);
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }
    m_handle = fd;
    m_size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

long long ReadableFile::Read(unsigned char* buffer, std::size_t length, int& error) {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(m_handle), buffer, length);
        if (n >= 0) return n;
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
    }
}

}  // namespace ov::platform
