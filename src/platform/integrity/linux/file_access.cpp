#include "platform/integrity/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string_view>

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
    explicit NativePath(const wchar_t* path) : NativePath(std::wstring_view(path)) {}
    // `path` ends with a NUL just past the view.
    explicit NativePath(std::wstring_view path) {
        const std::size_t n = path.size();
        if (n < sizeof m_buffer && IsAsciiCopied(path.data(), n)) return;
        m_spill = foundation::WideToUtf8(path);
        m_text = m_spill.c_str();
    }
    NativePath(const NativePath&) = delete;
    NativePath& operator=(const NativePath&) = delete;
    const char* c_str() const { return m_text; }

private:
    // Copies the n units and tells whether all were ASCII, two units (one 64-bit word: wchar_t
    // is 32 bits here) at a time and without a branch per unit, since this runs on every
    // cache hit. A negative unit (wchar_t is signed) is not ASCII either.
    bool IsAsciiCopied(const wchar_t* path, std::size_t n) {
        static_assert(sizeof(wchar_t) == 4, "two units to a 64-bit word");
        constexpr std::uint64_t kNotAscii = 0xFFFFFF80FFFFFF80ULL;
        std::uint64_t units = 0;
        std::size_t i = 0;
        for (; i + 2 <= n; i += 2) {
            std::uint64_t word = 0;
            std::memcpy(&word, path + i, sizeof word);
            units |= word;
            m_buffer[i] = static_cast<char>(word & 0xFF);
            m_buffer[i + 1] = static_cast<char>((word >> 32) & 0xFF);
        }
        if (i < n) {
            std::uint32_t unit = 0;
            std::memcpy(&unit, path + i, sizeof unit);
            units |= unit;
            m_buffer[i] = static_cast<char>(unit & 0xFF);
        }
        m_buffer[n] = '\0';
        return (units & kNotAscii) == 0;
    }

    char m_buffer[256];
    std::string m_spill;
    const char* m_text = m_buffer;
};

}  // namespace

FactsResult QueryFileFacts(std::wstring_view path, FileFacts& facts, std::string& what) {
    facts = {};
    const NativePath native(path);
    struct stat st;  // filled by stat, read only when it succeeds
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
