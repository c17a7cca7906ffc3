#include <windows.h>

#include <string>

#include "file_digest.h"
#include "platform.h"

namespace ov::tool::platform {

bool CacheCanServe(const std::string& name) {
    if (name == "-") return false;
    const std::optional<std::wstring> wide = Utf8ToWide(name);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!wide || ::GetFileAttributesExW(wide->c_str(), GetFileExInfoStandard, &data) == 0)
        return false;
    // Excludes what has no ordinary contents to cache.
    const bool folderOrDevice =
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0;
    // The size comes in two halves, so both must be 0 for an empty file; the cache is not asked
    // for those.
    return !folderOrDevice && (data.nFileSizeHigh != 0 || data.nFileSizeLow != 0);
}

}  // namespace ov::tool::platform
