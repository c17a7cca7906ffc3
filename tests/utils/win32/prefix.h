#pragma once
// Test support (Windows): what the Wine prefix of this run was set up as. The test programs run
// through bin/wine-run, which takes the prefix name from OVRT_WINE_PREFIX (a Windows release
// such as "win7", or "wow64" / "wow64-RELEASE" for a 64-bit prefix); the Windows process
// inherits that variable.
#include <windows.h>

#include <string>

namespace ovtest {

inline std::string WinePrefixName() {
    char value[64] = {};
    const DWORD n = ::GetEnvironmentVariableA("OVRT_WINE_PREFIX", value, sizeof value);
    return n == 0 || n >= sizeof value ? std::string("win32") : std::string(value, n);
}

// A 64-bit prefix, in which this 32-bit program runs under WOW64.
inline bool PrefixIsWow64() {
    return WinePrefixName().rfind("wow64", 0) == 0;
}

// The Windows release the prefix was set to, or "" for Wine's default.
inline std::string PrefixRelease() {
    std::string name = WinePrefixName();
    if (name == "win32" || name == "wow64") return "";
    if (name.rfind("wow64-", 0) == 0) return name.substr(6);
    return name;
}

}  // namespace ovtest
