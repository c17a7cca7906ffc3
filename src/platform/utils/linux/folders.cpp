/*
 * Answers the Windows folder queries with fixed Linux paths; only the application-data queries
 * look at the disk, and both rest on the same directory check.
 */
#include "platform/utils/folders.h"

#include <sys/stat.h>

namespace ov::platform {

// The folders stand in for their Windows counterparts.
const FallbackFolders kFallbackFolders{L"/var/lib", L"/usr"};

namespace {

bool IsDirectory(const char* path) {
    struct stat st {};
    // stat follows links, so a link to a directory counts as one.
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

wchar_t PathSeparator() {
    return L'/';
}

bool CommonAppDataFolder(std::wstring& path) {
    if (!IsDirectory("/var/lib")) return false;
    path = kFallbackFolders.programData;
    return true;
}

FolderQuery ProgramDataFolder(std::wstring& path, long& error) {
    // Zero even when the result is Failed: only the return value tells the outcome.
    error = 0;
    return CommonAppDataFolder(path) ? FolderQuery::Ok : FolderQuery::Failed;
}

bool WindowsFolder(std::wstring& path) {
    path = kFallbackFolders.windows;
    return true;
}

}  // namespace ov::platform
