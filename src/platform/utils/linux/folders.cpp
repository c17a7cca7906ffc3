#include "platform/utils/folders.h"

#include <sys/stat.h>

namespace ov::platform {

namespace {

// The folders stand in for their Windows counterparts; these are their usual places.
constexpr const wchar_t* kProgramData = L"/var/lib";
constexpr const wchar_t* kWindowsFolder = L"/usr";

bool IsDirectory(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

wchar_t PathSeparator() {
    return L'/';
}

bool CommonAppDataFolder(std::wstring& path) {
    if (!IsDirectory("/var/lib")) return false;
    path = kProgramData;
    return true;
}

FolderQuery ProgramDataFolder(std::wstring& path, long& error) {
    error = 0;
    return CommonAppDataFolder(path) ? FolderQuery::Ok : FolderQuery::Failed;
}

bool WindowsFolder(std::wstring& path) {
    path = kWindowsFolder;
    return true;
}

const wchar_t* ProgramDataFallback() {
    return kProgramData;
}

const wchar_t* WindowsFolderFallback() {
    return kWindowsFolder;
}

}  // namespace ov::platform
