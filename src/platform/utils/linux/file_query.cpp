/*
 * Finds a file's size and opens files for reading, both after turning the wide path into UTF-8.
 */
#include "platform/utils/file_query.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/text_convert.h"

namespace ov::platform {

SizeQuery QueryFileSize(const std::wstring& path, std::uint64_t& size) {
    // O_PATH needs no read permission on the file itself, so an unreadable file still gives its
    // size.
    const int fd = ::open(ov::foundation::WideToUtf8(path).c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return SizeQuery::CannotOpen;
    struct stat st {};
    const int rc = ::fstat(fd, &st);
    ::close(fd);
    if (rc != 0) return SizeQuery::CannotQuery;
    // A directory opens under O_PATH too; it is turned away here and size stays untouched.
    if (S_ISDIR(st.st_mode)) return SizeQuery::CannotOpen;
    size = static_cast<std::uint64_t>(st.st_size);
    return SizeQuery::Ok;
}

std::FILE* OpenFileForReading(const std::wstring& path) {
    return std::fopen(ov::foundation::WideToUtf8(path).c_str(), "rb");
}

}  // namespace ov::platform
