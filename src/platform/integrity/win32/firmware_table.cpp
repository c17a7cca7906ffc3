/*
 * Reads firmware tables through a kernel32 call that is looked up at run time, so the program
 * still starts where the call is missing. FindFirmwareTableCall tells a library that does not load
 * from a call that is not exported; GetSystemFirmwareTable does its own lookup and does not need
 * it first.
 */
#include <windows.h>

#include "platform/integrity/firmware_table.h"

namespace ov::platform {
namespace {

using FirmwareTableCall = UINT(WINAPI*)(DWORD, DWORD, PVOID, DWORD);

// Looked up in kernel32.dll as the system exports it (Vista and later).
FirmwareTableCall Find(HMODULE kernel32) {
    const FARPROC proc = ::GetProcAddress(kernel32, "GetSystemFirmwareTable");
    // The step through void (*)() keeps compilers from warning about a cast between unlike
    // function types.
    return reinterpret_cast<FirmwareTableCall>(reinterpret_cast<void (*)()>(proc));
}

}  // namespace

FirmwareAccess FindFirmwareTableCall(std::error_code& error) {
    error.clear();
    const HMODULE kernel32 = ::LoadLibraryExW(L"kernel32.dll", nullptr, 0);
    if (kernel32 == nullptr) {
        error = {static_cast<int>(::GetLastError()), std::system_category()};
        return FirmwareAccess::LibraryFailed;
    }
    const bool found = Find(kernel32) != nullptr;
    ::FreeLibrary(kernel32);
    return found ? FirmwareAccess::Available : FirmwareAccess::CallMissing;
}

unsigned int GetSystemFirmwareTable(std::uint32_t provider, std::uint32_t id, void* buffer,
                                    unsigned int size, std::error_code& error) {
    error.clear();
    // kernel32.dll stays loaded for the life of every process.
    static const FirmwareTableCall call = Find(::GetModuleHandleW(L"kernel32.dll"));
    if (call == nullptr) {
        error = {ERROR_PROC_NOT_FOUND, std::system_category()};
        return 0;
    }
    // A null buffer asks for the needed size, so the size passed along must be 0.
    const UINT n = call(provider, id, buffer, buffer == nullptr ? 0 : size);
    if (n == 0) error = {static_cast<int>(::GetLastError()), std::system_category()};
    return n;
}

}  // namespace ov::platform
