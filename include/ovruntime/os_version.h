#pragma once
/// @file
/// The Windows version record and the version predicates.
#include <cstdint>

#include "ovruntime/export.h"
#include "ovruntime/over_c/mode.h"

/// Which Windows release and edition the process runs on. Where no Windows is underneath (as on
/// Linux) every predicate is false and the record reads "Unknown".
struct MYOSVERSION {
    std::uint32_t platform;      ///< 2 Windows 9x family, 3 NT family, 0 neither
    std::uint32_t majorVersion;  ///< 6 or 10, else 0
    std::uint32_t minorVersion;  ///< 0 to 10, else 0
    std::uint32_t buildNumber;   ///< 0 when unknown
    wchar_t platformName[64];    ///< "Win9x", "WinNT" or "Unknown"
    wchar_t versionText[256];    ///< "major.minor.build" or "Unknown"
    wchar_t editionText[128];    ///< "OS name edition", "Unknown" or empty
};

#if OVRT_OVER_C
#include "ovruntime/over_c/os_version.h"
#else
/// The version record of the system the process runs on.
OVRT_API MYOSVERSION GetOsVersion();

/// Whether the system's major version is `major`.
OVRT_API bool CheckMajorVersion(unsigned long major);
/// Whether the system's minor version is `minor`.
OVRT_API bool CheckMinorVersion(unsigned long minor);
/// Whether the system's platform identifier is `platformId`.
OVRT_API bool CheckPlatformId(unsigned long platformId);
/// Whether the system is version `major`.`minor`.
OVRT_API bool CheckOsVersion(unsigned char major, unsigned char minor);

/// Whether the system is none of the known Windows versions (always so on Linux).
OVRT_API bool IsOs_UNKNOWN();

/// That version or later.
OVRT_API bool IsOs_WIN_VISTA();
OVRT_API bool IsOs_WIN_7();         ///< Windows 7 or later.
OVRT_API bool IsOs_WIN_8();         ///< Windows 8 or later.
OVRT_API bool IsOs_WIN_8Point10();  ///< Windows 8.1 or later.
OVRT_API bool IsOs_WIN_10();        ///< Windows 10 or later.

/// Exactly that version, and not a server.
OVRT_API bool IsOs_WIN_VISTA_Only();
OVRT_API bool IsOs_WIN_7_Only();         ///< Windows 7 itself.
OVRT_API bool IsOs_WIN_8_Only();         ///< Windows 8 itself.
OVRT_API bool IsOs_WIN_8Point10_Only();  ///< Windows 8.1 itself.
OVRT_API bool IsOs_WIN_10_Only();        ///< Windows 10 itself.
#endif
