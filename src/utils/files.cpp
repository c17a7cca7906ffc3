/*
 * Reads file sizes and text, joins and splits paths, and finds system folders. The system is
 * reached through ov::platform, and the code here adds the rules that hold on each platform: paths
 * with a zero character inside are refused, sizes have to fit an int, and fixed folders stand in
 * when the program data or Windows folder can't be found.
 */
#include <climits>
#include <cstdio>
#include <cwctype>
#include <memory>

#include <boost/algorithm/string/predicate.hpp>

#include "ovruntime/logger.h"
#include "ovruntime/safe_string.h"
#include "ovruntime/utils.h"
#include "platform/utils/file_query.h"
#include "platform/utils/folders.h"
#include "platform/utils/wow64.h"

namespace OVRuntime::Utils {

namespace {

// The system opens at the first zero character, so a path with one inside would name
// another file than the caller's text.
bool IsWholePath(const std::wstring& path) {
    return path.find(L'\0') == std::wstring::npos;
}

// The text after the last separator, or all of it.
std::wstring_view LastComponent(std::wstring_view path) {
    const std::size_t at = path.rfind(ov::platform::PathSeparator());
    return at == std::wstring_view::npos ? path : path.substr(at + 1);
}

// Lets the unique_ptr close the file on each way out of the reading function, the read error
// included.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

int GetFileSize(const std::wstring& path) {
    std::uint64_t size = 0;
    // A path with a zero inside counts as one that can't be opened, and the system is not asked.
    const ov::platform::SizeQuery q = IsWholePath(path) ? ov::platform::QueryFileSize(path, size)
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

// Meant to be called twice. Without a buffer, or with size 0, it stores the file's byte count in
// size and returns OV_E_BUFFER_TOO_SMALL. With a buffer, size is the capacity on entry and the
// number of characters written on return. No closing zero is added, so a caller that needs one has
// to leave room for it.
OV_STATUSCODE GetFileTextContent(const std::wstring& path, char* buffer, unsigned int& size) {
    if (buffer == nullptr || size == 0) {
        const int fileSize = GetFileSize(path);
        // An empty file is reported as not found here, whereas the reading call returns OV_S_OK
        // with size 0 for it.
        if (fileSize <= 0) return OV_E_FILE_NOT_FOUND;
        size = static_cast<unsigned int>(fileSize);
        return OV_E_BUFFER_TOO_SMALL;
    }
    std::uint64_t ignored = 0;
    if (!IsWholePath(path) ||
        ov::platform::QueryFileSize(path, ignored) == ov::platform::SizeQuery::CannotOpen)
        return OV_E_FILE_NOT_FOUND;
    std::unique_ptr<std::FILE, FileCloser> file(ov::platform::OpenFileForReading(path));
    if (!file) return OV_E_FILE_NOT_FOUND;
    // Text mode as the files' writers know it: a CR LF pair reads as LF. Done here rather than
    // by the C library so that every platform reads the same bytes.
    unsigned int count = 0;
    std::FILE* f = file.get();
    // The 6 bytes of "a\r\nb\r\n" come out as the 4 characters "a\nb\n", so the final size can be
    // smaller than the one the first call gave.
    while (count < size) {
        int c = std::getc(f);
        if (c == EOF) break;
        if (c == '\r') {
            const int next = std::getc(f);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                // A CR without LF is kept, and the character after it goes back to be read in the
                // next round. That way "\r\r\n" becomes a CR followed by one LF.
                std::ungetc(next, f);
            }
        }
        buffer[count++] = static_cast<char>(c);
    }
    // getc returns EOF for a read error too, so ferror decides whether a short text is the whole
    // file.
    if (count < size && std::ferror(f) != 0) return OV_E_FAIL;
    size = count;
    return OV_S_OK;
}

std::wstring ConcatenatePath(const std::wstring& first, const std::wstring& second,
                             const std::wstring& separator) {
    if (first.empty()) return second;
    if (second.empty()) return first;
    std::wstring result;
    // One separator at the seam is enough: with "/" both "a" and "a/" joined with "b" give "a/b".
    if (std::wstring(1, first.back()) == separator || std::wstring(1, second.front()) == separator)
        result = first + second;
    else
        result = first + separator + second;
    // Drops one separator from the end, so "a" and "b/" give "a/b". The early returns above skip
    // this step and hand the other part back unchanged.
    if (std::wstring(1, result.back()) == separator) result.pop_back();
    return result;
}

bool GetAllUsersAppDataPath(std::wstring& path) {
    std::wstring folder;
    if (!ov::platform::CommonAppDataFolder(folder)) return false;
    // Written on success alone, so after a failure the caller's string keeps its value.
    path = folder;
    return true;
}

OV_STATUSCODE GetFileNameFromPath(const wchar_t* path, wchar_t* name, unsigned int nameSize) {
    if (path == nullptr || name == nullptr || nameSize == 0) return OV_E_INVALID_PARAMETER;
    const std::wstring_view component = LastComponent(path);
    // The view is cut at the front only, so its data() still ends at the closing zero of path,
    // which this copy needs.
    safe_strlcpyW(name, component.data(), nameSize);
    return OV_S_OK;
}

OV_STATUSCODE GetFileNamesFromPaths(const std::vector<std::wstring>& paths,
                                    std::vector<std::wstring>& names) {
    constexpr std::size_t kMaxName = 259;
    // Appends to what names already holds. A path that ends in a separator adds an empty name, so
    // the results stay in step with paths.
    for (const std::wstring& p : paths) names.emplace_back(LastComponent(p).substr(0, kMaxName));
    return OV_S_OK;
}

std::wstring GetProgramDataPath() {
    constexpr const char* kFn = "OVRuntime::Utils::GetProgramDataPath";
    std::wstring folder;
    long error = 0;
    switch (ov::platform::ProgramDataFolder(folder, error)) {
        case ov::platform::FolderQuery::Ok:
            return folder;
        case ov::platform::FolderQuery::NoLibrary:
            // The fallback here too: an empty folder would make callers' paths relative.
            OV_LOG(LOG_LEVEL_ERROR, kFn, "Faied to load Shell32.dll with error code %d",
                   static_cast<int>(error));
            break;
        case ov::platform::FolderQuery::NoFunction:
            OV_LOG(LOG_LEVEL_ERROR, kFn, "Failed to get fuction address for %s in Shell32.dll",
                   "SHGetFolderPathW");
            break;
        case ov::platform::FolderQuery::Failed:
            OV_LOG(LOG_LEVEL_ERROR, kFn, "Failed to get local app data");
            break;
    }
    return ov::platform::kFallbackFolders.programData;
}

std::wstring GetWindowsDirectoryPath() {
    std::wstring folder;
    if (!ov::platform::WindowsFolder(folder)) return ov::platform::kFallbackFolders.windows;
    // Lower case applies to the folder the system reports; the fallback above is returned as it is
    // written.
    for (wchar_t& c : folder) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return folder;
}

bool IsProcessFromSysWOW64Dir(const std::wstring& processPath) {
    const wchar_t sep = ov::platform::PathSeparator();
    const std::wstring sysWow64 = GetWindowsDirectoryPath() + sep + L"syswow64";
    // Just the directory that holds the file is compared, so a process in a folder below syswow64
    // does not match. Text without a separator is compared as a whole.
    const std::size_t at = processPath.rfind(sep);
    const std::wstring dir = at == std::wstring::npos ? processPath : processPath.substr(0, at);
    return boost::algorithm::iequals(dir, sysWow64);
}

bool IsOs_Wow64() {
    return ov::platform::SystemIs64Bit();
}

}  // namespace OVRuntime::Utils
