/*
 * Answers which Windows the program runs on, either as a filled MYOSVERSION or as yes/no checks.
 * GetOsVersion asks ov_os_version on each call and widens the texts it returns through CopyWide.
 * The Check and IsOs functions each hand a predicate code, with values to compare where it needs
 * them, to ov_os_check through OsCheck. Nothing is kept here between calls.
 */
#pragma once
// The Windows version queries of ovruntime/os_version.h over the C interface (see
// ovruntime/over_c/mode.h).
#include <cstring>

#include "ovruntime/over_c/capi.h"

namespace ov::over_c {

// The UTF-8 text as wide text, cut to the field's capacity and always terminated.
template <std::size_t N>
void CopyWide(wchar_t (&to)[N], const char* from) {
    const std::wstring wide = Widen(from, std::strlen(from));
    // One element is kept for the terminator: with N = 8 a text of 7 is copied whole, while one of
    // 8 or more is cut to 7, so to[n] stays inside the array.
    const std::size_t n = wide.size() < N ? wide.size() : N - 1;
    wide.copy(to, n);
    to[n] = L'\0';
}

// A failed query reads as false, just like a predicate that does not hold, so false from
// IsOs_UNKNOWN does not prove that the version is known.
inline bool OsCheck(std::int32_t predicate, std::uint64_t first = 0, std::uint64_t second = 0) {
    std::int32_t result = 0;
    return ov_os_check(predicate, first, second, &result) == OV_S_OK && result != 0;
}

}  // namespace ov::over_c

inline MYOSVERSION GetOsVersion() {
    ov_os_version_info info{};
    info.struct_size = sizeof info;
    MYOSVERSION out{};
    // On failure the two names read Unknown, and the other fields, editionText among them, keep
    // their value-initialised state.
    if (ov_os_version(&info) != OV_S_OK) {
        ov::over_c::CopyWide(out.platformName, "Unknown");
        ov::over_c::CopyWide(out.versionText, "Unknown");
        return out;
    }
    out.platform = info.platform;
    out.majorVersion = info.major_version;
    out.minorVersion = info.minor_version;
    out.buildNumber = info.build_number;
    ov::over_c::CopyWide(out.platformName, info.platform_name);
    ov::over_c::CopyWide(out.versionText, info.version_text);
    ov::over_c::CopyWide(out.editionText, info.edition_text);
    return out;
}

inline bool CheckMajorVersion(unsigned long major) {
    return ov::over_c::OsCheck(OV_OS_CHECK_MAJOR, major);
}
inline bool CheckMinorVersion(unsigned long minor) {
    return ov::over_c::OsCheck(OV_OS_CHECK_MINOR, minor);
}
inline bool CheckPlatformId(unsigned long platformId) {
    return ov::over_c::OsCheck(OV_OS_CHECK_PLATFORM, platformId);
}
inline bool CheckOsVersion(unsigned char major, unsigned char minor) {
    return ov::over_c::OsCheck(OV_OS_CHECK_VERSION, major, minor);
}
inline bool IsOs_UNKNOWN() {
    return ov::over_c::OsCheck(OV_OS_UNKNOWN);
}
inline bool IsOs_WIN_VISTA() {
    return ov::over_c::OsCheck(OV_OS_VISTA);
}
inline bool IsOs_WIN_7() {
    return ov::over_c::OsCheck(OV_OS_WIN7);
}
inline bool IsOs_WIN_8() {
    return ov::over_c::OsCheck(OV_OS_WIN8);
}
inline bool IsOs_WIN_8Point10() {
    return ov::over_c::OsCheck(OV_OS_WIN8_1);
}
inline bool IsOs_WIN_10() {
    return ov::over_c::OsCheck(OV_OS_WIN10);
}
inline bool IsOs_WIN_VISTA_Only() {
    return ov::over_c::OsCheck(OV_OS_VISTA_ONLY);
}
inline bool IsOs_WIN_7_Only() {
    return ov::over_c::OsCheck(OV_OS_WIN7_ONLY);
}
inline bool IsOs_WIN_8_Only() {
    return ov::over_c::OsCheck(OV_OS_WIN8_ONLY);
}
inline bool IsOs_WIN_8Point10_Only() {
    return ov::over_c::OsCheck(OV_OS_WIN8_1_ONLY);
}
inline bool IsOs_WIN_10_Only() {
    return ov::over_c::OsCheck(OV_OS_WIN10_ONLY);
}
