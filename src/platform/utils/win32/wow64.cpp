#include "platform/utils/wow64.h"

#include <windows.h>

namespace ov::platform {

bool SystemIs64Bit() {
    // Looked up at run time: a 32-bit system may lack the call, and one that has it answers
    // "not implemented".
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return false;
    using GetWow64DirFn = UINT(WINAPI*)(LPWSTR, UINT);
    const auto call = reinterpret_cast<GetWow64DirFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "GetSystemWow64DirectoryW")));
    if (call == nullptr) return false;
    wchar_t buffer[MAX_PATH] = {};
    if (call(buffer, MAX_PATH) != 0) return true;
    return ::GetLastError() != ERROR_CALL_NOT_IMPLEMENTED;
}

bool ProcessIsWow64() {
    BOOL wow64 = FALSE;
    return ::IsWow64Process(::GetCurrentProcess(), &wow64) != FALSE && wow64 != FALSE;
}

long DisableFsRedirection(void*& previous) {
    previous = nullptr;
    if (::Wow64DisableWow64FsRedirection(&previous)) return 0;
    previous = nullptr;
    return static_cast<long>(::GetLastError());
}

long RevertFsRedirection(void* previous) {
    return ::Wow64RevertWow64FsRedirection(previous) ? 0 : static_cast<long>(::GetLastError());
}

}  // namespace ov::platform
