#pragma once
#include <cstdint>
#include <system_error>

#include "platform/foundation/error.h"

namespace ov::platform {

// Provider signature of the raw SMBIOS table.
constexpr std::uint32_t kFirmwareRsmb = 0x52534D42;

enum class FirmwareAccess {
    Available,
    LibraryFailed,  // the system library holding the call cannot be loaded (`error` says why)
    CallMissing,    // the library has no firmware-table call
};

// Whether GetSystemFirmwareTable can be reached.
FirmwareAccess FindFirmwareTableCall(std::error_code& error);

// The firmware table `id` of `provider` in the raw SMBIOS layout: flag, major, minor, DMI
// revision, 32-bit little-endian table length, the structure table. Returns the bytes
// written; when `buffer` is null or `size` too small, the size needed (nothing written);
// 0 when there is no such table, with `error` saying why.
//
// On Linux the structure table comes from the kernel's firmware/dmi/tables under the sysfs
// setting; where that is not readable (it is root-only), a table holding one System
// Information structure is built from the world-readable class/dmi/id/sys_vendor.
unsigned int GetSystemFirmwareTable(std::uint32_t provider, std::uint32_t id, void* buffer,
                                    unsigned int size, std::error_code& error);

}  // namespace ov::platform
