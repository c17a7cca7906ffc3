#pragma once
// Files as the hash manager reads them: their time and size from one status call, and their
// contents through a handle that knows the size the file had when it was opened.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ov::platform {

// What one status call tells about a file.
struct FileFacts {
    std::int64_t lastWriteTime = 0;  // seconds since 1970-01-01 UTC
    std::uint64_t size = 0;          // bytes
};

enum class FactsResult {
    Ok,
    FileNotFound,  // the file itself is missing (its directory exists)
    PathNotFound,  // a directory on the way is missing (or is no directory)
    Failed,        // anything else; the facts that were had are filled, the others stay 0
};

// Time and size of `path` from one status call. A missing directory on the way is
// PathNotFound, not FileNotFound; a path that names no regular file is Failed (its time is
// filled, its size is not).
// On failure `what` describes the error as the system words it.
// `path` ends with a NUL just past its view: a caller that has measured the path already
// (a cache hit does) passes the view, so the path is not measured twice.
FactsResult QueryFileFacts(std::wstring_view path, FileFacts& facts, std::string& what);
inline FactsResult QueryFileFacts(const wchar_t* path, FileFacts& facts, std::string& what) {
    return QueryFileFacts(std::wstring_view(path), facts, what);
}

// A regular file opened for reading, shared with readers and writers elsewhere.
class ReadableFile {
public:
    ReadableFile() = default;
    ~ReadableFile();
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    // False when the file cannot be opened or is no regular file (a directory, a FIFO, a
    // device, a console): those are never read.
    bool Open(const wchar_t* path);
    // The size the file reported when it was opened. Some files report 0 and then yield data
    // without end (/proc/self/pagemap) or block (/proc/kmsg); a reader never goes past it.
    std::uint64_t Size() const { return m_size; }
    // Up to `length` bytes: the count read, 0 at the end of the file, -1 with `error` set.
    long long Read(unsigned char* buffer, std::size_t length, int& error);

private:
    std::intptr_t m_handle = -1;  // a descriptor or a HANDLE; -1 when closed
    std::uint64_t m_size = 0;
};

}  // namespace ov::platform
