/*
 * Asks Windows for its folders, leaving path unchanged on failure. The two application-data
 * queries differ: CommonAppDataFolder calls the shell directly and has a missing folder created,
 * while ProgramDataFolder loads the shell library at run time, creates nothing, and tells a
 * missing library, a missing function and a failed call apart.
 */
#include "platform/utils/folders.h"

#include <windows.h>

#include <shlobj.h>

namespace ov::platform {

const FallbackFolders kFallbackFolders{L"c:\\ProgramData", L"c:\\windows"};

namespace {

constexpr int kCommonAppData = 0x23;  // CSIDL_COMMON_APPDATA
constexpr int kCreate = 0x8000;       // CSIDL_FLAG_CREATE

}  // namespace

wchar_t PathSeparator() {
    return L'\\';
}

bool CommonAppDataFolder(std::wstring& path) {
    wchar_t buffer[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, kCommonAppData | kCreate, nullptr, SHGFP_TYPE_CURRENT,
                                  buffer)))
        return false;
    path = buffer;
    return true;
}

FolderQuery ProgramDataFolder(std::wstring& path, long& error) {
    const HMODULE shell = ::LoadLibraryW(L"Shell32.dll");
    if (shell == nullptr) {
        error = static_cast<long>(::GetLastError());
        return FolderQuery::NoLibrary;
    }
    using GetFolderPathFn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
    const auto call = reinterpret_cast<GetFolderPathFn>(
        reinterpret_cast<void*>(::GetProcAddress(shell, "SHGetFolderPathW")));
    // Stands unless the lookup succeeds. Each outcome from here on reaches FreeLibrary, which
    // balances the load above.
    FolderQuery result = FolderQuery::NoFunction;
    if (call != nullptr) {
        wchar_t buffer[MAX_PATH] = {};
        if (FAILED(call(nullptr, kCommonAppData, nullptr, SHGFP_TYPE_CURRENT, buffer))) {
            result = FolderQuery::Failed;
        } else {
            path = buffer;
            result = FolderQuery::Ok;
        }
    }
    ::FreeLibrary(shell);
    return result;
}

bool WindowsFolder(std::wstring& path) {
    wchar_t buffer[MAX_PATH] = {};
    const UINT n = ::GetWindowsDirectoryW(buffer, MAX_PATH);
    // On success n leaves out the terminating zero. For a short buffer it is the size needed, so n
    // >= MAX_PATH means there is no path to take.
    if (n == 0 || n >= MAX_PATH) return false;
    path.assign(buffer, n);
    return true;
}

}  // namespace ov::platform
