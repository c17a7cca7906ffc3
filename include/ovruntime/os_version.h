#pragma once
#include <cstdint>

#include "ovruntime/export.h"
#include "ovruntime/over_c/mode.h"

// Which Windows release and edition the process runs on. Where no Windows is underneath (as on
// Linux) every predicate is false and the record reads "Unknown".
struct MYOSVERSION {
    std::uint32_t platform;      // 2 Windows 9x family, 3 NT family, 0 neither
    std::uint32_t majorVersion;  // 6 or 10, else 0
    std::uint32_t minorVersion;  // 0 to 10, else 0
    std::uint32_t buildNumber;   // 0 when unknown
    wchar_t platformName[64];    // "Win9x", "WinNT" or "Unknown"
    wchar_t versionText[256];    // "major.minor.build" or "Unknown"
    wchar_t editionText[128];    // "OS name edition", "Unknown" or empty
};

#if OVRT_OVER_C
#include "ovruntime/over_c/os_version.h"
#else
OVRT_API MYOSVERSION GetOsVersion();

OVRT_API bool CheckMajorVersion(unsigned long major);
OVRT_API bool CheckMinorVersion(unsigned long minor);
OVRT_API bool CheckPlatformId(unsigned long platformId);
OVRT_API bool CheckOsVersion(unsigned char major, unsigned char minor);

OVRT_API bool IsOs_UNKNOWN();

// That version or later.
OVRT_API bool IsOs_WIN_VISTA();
OVRT_API bool IsOs_WIN_7();
OVRT_API bool IsOs_WIN_8();
OVRT_API bool IsOs_WIN_8Point10();
OVRT_API bool IsOs_WIN_10();

// Exactly that version, and not a server.
OVRT_API bool IsOs_WIN_VISTA_Only();
OVRT_API bool IsOs_WIN_7_Only();
OVRT_API bool IsOs_WIN_8_Only();
OVRT_API bool IsOs_WIN_8Point10_Only();
OVRT_API bool IsOs_WIN_10_Only();
#endif
