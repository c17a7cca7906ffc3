#include "platform/integrity/firmware_table.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/byte_order.h"
#include "foundation/settings.h"

namespace ov::platform {
namespace {

// Far above any real table (SMBIOS 2 caps it at 64 KiB); guards against a runaway file.
constexpr std::size_t kMaxTable = 16U << 20;

bool ReadWhole(const std::string& path, std::string& bytes, int& error) {
    errno = 0;
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = errno != 0 ? errno : ENOENT;
        return false;
    }
    bytes.clear();
    char chunk[4096];
    while (f.read(chunk, sizeof chunk) || f.gcount() > 0) {
        bytes.append(chunk, static_cast<std::size_t>(f.gcount()));
        if (bytes.size() > kMaxTable) {
            error = EFBIG;
            return false;
        }
    }
    if (f.bad()) {
        error = EIO;
        return false;
    }
    return true;
}

struct Versions {
    unsigned char major = 0;
    unsigned char minor = 0;
    unsigned char revision = 0;
};

// Versions from the SMBIOS entry point: "_SM3_" (64-bit) or "_SM_" (32-bit) layouts.
Versions EntryPointVersions(const std::string& ep) {
    Versions v;
    const auto byte = [&ep](std::size_t i) { return static_cast<unsigned char>(ep[i]); };
    if (ep.size() >= 10 && ep.compare(0, 5, "_SM3_") == 0) {
        v.major = byte(7);
        v.minor = byte(8);
        v.revision = byte(9);
    } else if (ep.size() >= 0x1F && ep.compare(0, 4, "_SM_") == 0) {
        v.major = byte(6);
        v.minor = byte(7);
        v.revision = byte(0x1E);
    }
    return v;
}

// One System Information structure (the 2.4 layout, 27 formatted bytes) naming the vendor,
// then the end-of-table structure.
std::string TableFromVendor(const std::string& vendor) {
    std::string t;
    t += '\x01';
    t += '\x1B';
    t += std::string("\x01\x00", 2);  // handle
    t += '\x01';                      // Manufacturer: string 1
    t += std::string(3, '\0');        // product, version, serial: none
    t += std::string(16, '\0');       // UUID
    t += '\x02';                      // wake-up type: unknown
    t += std::string(2, '\0');        // SKU, family: none
    t += vendor;
    t += std::string(2, '\0');
    t += std::string("\x7F\x04\x02\x00", 4);
    t += std::string(2, '\0');
    return t;
}

bool AssembleRsmb(std::string& raw, int& error) {
    const std::string root = foundation::Setting(foundation::SettingId::SysfsDir);
    std::string table;
    Versions v;
    if (ReadWhole(root + "/firmware/dmi/tables/DMI", table, error)) {
        std::string ep;
        int ignored = 0;
        if (ReadWhole(root + "/firmware/dmi/tables/smbios_entry_point", ep, ignored))
            v = EntryPointVersions(ep);
    } else {
        std::string vendor;
        if (!ReadWhole(root + "/class/dmi/id/sys_vendor", vendor, error)) return false;
        while (!vendor.empty() && (vendor.back() == '\n' || vendor.back() == '\0'))
            vendor.pop_back();
        // A NUL inside would end the SMBIOS string early; the kernel never gives one.
        vendor = vendor.substr(0, vendor.find('\0'));
        if (vendor.empty()) {
            error = ENOENT;
            return false;
        }
        table = TableFromVendor(vendor);
        v = {2, 4, 0};
    }
    const auto length = static_cast<std::uint32_t>(table.size());
    raw.clear();
    raw += '\0';
    raw += static_cast<char>(v.major);
    raw += static_cast<char>(v.minor);
    raw += static_cast<char>(v.revision);
    unsigned char field[4];
    foundation::PutLe32(field, length);
    raw.append(reinterpret_cast<const char*>(field), sizeof field);
    raw += table;
    return true;
}

}  // namespace

// The tables are files here: there is no library to load.
FirmwareAccess FindFirmwareTableCall(std::error_code& error) {
    error.clear();
    return FirmwareAccess::Available;
}

unsigned int GetSystemFirmwareTable(std::uint32_t provider, std::uint32_t id, void* buffer,
                                    unsigned int size, std::error_code& error) {
    error.clear();
    if (provider != kFirmwareRsmb || id != 0) {
        error = {ENOENT, std::system_category()};
        return 0;
    }
    std::string raw;
    int e = 0;
    if (!AssembleRsmb(raw, e)) {
        error = {e, std::system_category()};
        return 0;
    }
    const auto need = static_cast<unsigned int>(raw.size());
    if (buffer == nullptr || size < need) return need;
    std::memcpy(buffer, raw.data(), raw.size());
    return need;
}

}  // namespace ov::platform
