#pragma once
// The system's well-known folders and how its paths are written.
#include <string>

namespace ov::platform {

// The character between path components: '\' on Windows, '/' on Linux.
wchar_t PathSeparator();

// The common application-data folder, made if missing; false when it cannot be had.
bool CommonAppDataFolder(std::wstring& path);

// The same folder through the shell library loaded for the call, as it is without being made.
enum class FolderQuery {
    Ok,
    NoLibrary,   // the shell library would not load; `error` holds the system's error number
    NoFunction,  // the library lacks the folder call
    Failed,      // the call failed
};
FolderQuery ProgramDataFolder(std::wstring& path, long& error);

// The Windows folder as the system reports it; false when the call fails.
bool WindowsFolder(std::wstring& path);

// What stands in when the folders cannot be had: their usual places (each system's file).
struct FallbackFolders {
    const wchar_t* programData;
    const wchar_t* windows;
};
extern const FallbackFolders kFallbackFolders;

}  // namespace ov::platform
