#include "platform/utils/file_query.h"

#include <windows.h>

namespace ov::platform {

SizeQuery QueryFileSize(const std::wstring& path, std::uint64_t& size) {
    // No access asked, so no sharing either: the size can be had while others hold the file.
    const HANDLE file =
        ::CreateFileW(path.c_str(), 0, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return SizeQuery::CannotOpen;
    LARGE_INTEGER bytes{};
    const BOOL ok = ::GetFileSizeEx(file, &bytes);
    ::CloseHandle(file);
    if (!ok) return SizeQuery::CannotQuery;
    size = static_cast<std::uint64_t>(bytes.QuadPart);
    return SizeQuery::Ok;
}

std::FILE* OpenFileForReading(const std::wstring& path) {
    return ::_wfopen(path.c_str(), L"rb");
}

}  // namespace ov::platform
