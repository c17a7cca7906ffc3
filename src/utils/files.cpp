#include <climits>
#include <cstdio>
#include <cwctype>
#include <memory>

#include <boost/algorithm/string/predicate.hpp>

#include "foundation/text_convert.h"
#include "ovruntime/logger.h"
#include "ovruntime/safe_string.h"
#include "ovruntime/utils.h"
#include "platform/utils/file_query.h"
#include "platform/utils/system_facts.h"

namespace OVRuntime::Utils {

namespace {

// The C library opens at the first zero character, so a path with one inside would name
// another file than the caller's text.
bool ToNativePath(const std::wstring& path, std::string& native) {
    if (path.find(L'\0') != std::wstring::npos) return false;
    native = ov::WideToUtf8(path);
    return true;
}

// The text after the last separator, or all of it.
std::wstring_view LastComponent(std::wstring_view path) {
    const std::size_t at = path.rfind(L'/');
    return at == std::wstring_view::npos ? path : path.substr(at + 1);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The folders stand in for their Windows counterparts; these are their usual places.
constexpr const wchar_t* kProgramDataFallback = L"/var/lib";
constexpr const wchar_t* kWindowsFolderFallback = L"/usr";

}  // namespace

int GetFileSize(const std::wstring& path) {
    std::string native;
    std::uint64_t size = 0;
    const ov::platform::SizeQuery q = ToNativePath(path, native)
                                          ? ov::platform::QueryFileSize(native, size)
                                          : ov::platform::SizeQuery::CannotOpen;
    if (q == ov::platform::SizeQuery::CannotOpen) {
        OV_LOG(LOG_LEVEL_WARNING, "OVRuntime::Utils::GetFileSize", "Unable to get the file handle");
        return -1;
    }
    // A size the int result cannot hold would come back cut (or negative), and a caller
    // reading that many bytes would silently get part of the file.
    if (q == ov::platform::SizeQuery::CannotQuery || size > static_cast<std::uint64_t>(INT_MAX)) {
        OV_LOG(LOG_LEVEL_WARNING, "OVRuntime::Utils::GetFileSize", "Unable to fetch file size");
        return -1;
    }
    return static_cast<int>(size);
}

OV_STATUSCODE GetFileTextContent(const std::wstring& path, char* buffer, unsigned int& size) {
    if (buffer == nullptr || size == 0) {
        const int fileSize = GetFileSize(path);
        if (fileSize <= 0) return OV_E_FILE_NOT_FOUND;
        size = static_cast<unsigned int>(fileSize);
        return OV_E_BUFFER_TOO_SMALL;
    }
    std::string native;
    std::uint64_t ignored = 0;
    if (!ToNativePath(path, native) ||
        ov::platform::QueryFileSize(native, ignored) == ov::platform::SizeQuery::CannotOpen)
        return OV_E_FILE_NOT_FOUND;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(native.c_str(), "rb"));
    if (!file) return OV_E_FILE_NOT_FOUND;
    // Text mode as the files' writers know it: a CR LF pair reads as LF.
    unsigned int count = 0;
    std::FILE* f = file.get();
    while (count < size) {
        int c = getc_unlocked(f);
        if (c == EOF) break;
        if (c == '\r') {
            const int next = getc_unlocked(f);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                std::ungetc(next, f);
            }
        }
        buffer[count++] = static_cast<char>(c);
    }
    if (count < size && std::ferror(f) != 0) return OV_E_FAIL;
    size = count;
    return OV_S_OK;
}

std::wstring ConcatenatePath(const std::wstring& first, const std::wstring& second,
                             const std::wstring& separator) {
    if (first.empty()) return second;
    if (second.empty()) return first;
    std::wstring result;
    if (std::wstring(1, first.back()) == separator || std::wstring(1, second.front()) == separator)
        result = first + second;
    else
        result = first + separator + second;
    if (std::wstring(1, result.back()) == separator) result.pop_back();
    return result;
}

bool GetAllUsersAppDataPath(std::wstring& path) {
    std::wstring folder;
    if (!ov::platform::CommonAppDataFolder(folder)) return false;
    path = folder;
    return true;
}

OV_STATUSCODE GetFileNameFromPath(const wchar_t* path, wchar_t* name, unsigned int nameSize) {
    if (path == nullptr || name == nullptr || nameSize == 0) return OV_E_INVALID_PARAMETER;
    const std::wstring_view component = LastComponent(path);
    safe_strlcpyW(name, component.data(), nameSize);
    return OV_S_OK;
}

OV_STATUSCODE GetFileNamesFromPaths(const std::vector<std::wstring>& paths,
                                    std::vector<std::wstring>& names) {
    constexpr std::size_t kMaxName = 259;
    for (const std::wstring& p : paths) names.emplace_back(LastComponent(p).substr(0, kMaxName));
    return OV_S_OK;
}

std::wstring GetProgramDataPath() {
    std::wstring folder;
    if (!ov::platform::CommonAppDataFolder(folder)) {
        OV_LOG(LOG_LEVEL_ERROR, "OVRuntime::Utils::GetProgramDataPath",
               "Failed to get local app data");
        return kProgramDataFallback;
    }
    return folder;
}

std::wstring GetWindowsDirectoryPath() {
    std::wstring folder;
    if (!ov::platform::WindowsFolder(folder)) return kWindowsFolderFallback;
    for (wchar_t& c : folder) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return folder;
}

bool IsProcessFromSysWOW64Dir(const std::wstring& processPath) {
    const std::wstring sysWow64 = GetWindowsDirectoryPath() + L"/syswow64";
    const std::size_t at = processPath.rfind(L'/');
    const std::wstring dir = at == std::wstring::npos ? processPath : processPath.substr(0, at);
    return boost::algorithm::iequals(dir, sysWow64);
}

bool IsOs_Wow64() {
    return ov::platform::KernelIs64Bit();
}

}  // namespace OVRuntime::Utils
