/*
 * Finds the manufacturer name in a raw SMBIOS table by walking its structures from the front.
 * FindManufacturer checks the declared length, then has ParseSmbiosStructure split one structure
 * at a time and steps forward by the length it reports. The walk stops at the first System
 * Information structure, whether or not that one yields a name, and at any structure that cannot
 * be parsed. Each structure gets a fresh string vector, because string numbers count within one
 * structure.
 */
#include "integrity/smbios.h"

#include <cstdint>
#include <cstring>

#include "foundation/byte_order.h"
#include "foundation/text_convert.h"
#include "ovruntime/logger.h"

namespace ov::integrity {
namespace {

constexpr const char* kParse = "CDeviceInfo::parseSMBIOSTable";
constexpr const char* kFind = "CDeviceInfo::GetManufacturerName";
constexpr std::size_t kRawHeader = 8;
constexpr int kSystemInformation = 1;
constexpr unsigned int kManufacturerOffset = 4;

}  // namespace

OV_STATUSCODE ParseSmbiosStructure(const unsigned char* data, unsigned int size, int& structType,
                                   std::vector<std::string>& strings, unsigned int& consumed) {
    // The formatted length in data[1] must leave at least one byte for the string set, so
    // data[formatted] below is readable.
    if (data == nullptr || size < 4 || data[1] >= size) {
        OV_LOG(LOG_LEVEL_INFO, kParse, "CDeviceInfo::parseSMBIOSTable");
        return OV_E_NOT_FOUND;
    }
    structType = data[0];
    const unsigned int formatted = data[1];
    // No strings: two zero bytes follow the formatted area. With formatted 27 they sit at 27 and
    // 28, and consumed is 29.
    if (size - formatted >= 2 && data[formatted] == 0 && data[formatted + 1] == 0) {
        consumed = formatted + 2;
        return OV_S_OK;
    }
    unsigned int pos = formatted;
    for (;;) {
        if (pos >= size) {
            OV_LOG(LOG_LEVEL_INFO, kParse, "CDeviceInfo::parseSMBIOSTable - Unexpected error");
            return OV_E_NOT_FOUND;
        }
        // An empty string ends the set. With formatted 4 and the bytes A B 0 C 0 0 after it, pos
        // goes 4, 7, 9 and consumed is 10.
        if (data[pos] == 0) {
            consumed = pos + 1;
            return OV_S_OK;
        }
        const void* end = std::memchr(data + pos, 0, size - pos);
        if (end == nullptr) {
            OV_LOG(LOG_LEVEL_INFO, kParse, "CDeviceInfo::parseSMBIOSTable unexpected error");
            return OV_E_NOT_FOUND;
        }
        const auto length =
            static_cast<unsigned int>(static_cast<const unsigned char*>(end) - (data + pos));
        strings.emplace_back(reinterpret_cast<const char*>(data + pos), length);
        pos += length + 1;
    }
}

OV_STATUSCODE FindManufacturer(const unsigned char* raw, std::size_t size, std::wstring& name) {
    // The length field must be readable and must describe exactly the bytes that follow.
    const std::uint32_t declared =
        raw != nullptr && size >= kRawHeader ? foundation::GetLe32(raw + 4) : 0;
    if (raw == nullptr || size < kRawHeader || declared != size - kRawHeader) {
        OV_LOG(LOG_LEVEL_INFO, kFind,
               "CDeviceInfo::GetManufacturerName - Length of data was incorrect");
        return OV_E_NOT_FOUND;
    }
    if (declared <= 4) {
        OV_LOG(LOG_LEVEL_INFO, kFind, "Manufacturer name not found.");
        return OV_E_NOT_FOUND;
    }
    const unsigned char* table = raw + kRawHeader;
    std::uint32_t offset = 0;
    // consumed is at least 1 and at most left, so offset advances on each turn and the subtraction
    // cannot wrap. More than 4 bytes left also makes structure[4] readable.
    while (declared - offset > 4) {
        const unsigned char* structure = table + offset;
        const std::uint32_t left = declared - offset;
        int type = 0;
        std::vector<std::string> strings;
        unsigned int consumed = 0;
        const OV_STATUSCODE rc = ParseSmbiosStructure(structure, left, type, strings, consumed);
        if (rc != OV_S_OK) {
            OV_LOG(LOG_LEVEL_INFO, kFind,
                   "CDeviceInfo::GetManufacturerName - Failed to parse table information");
            return rc;
        }
        if (type != kSystemInformation) {
            offset += consumed;
            continue;
        }
        // A formatted area too short to hold the field names no string.
        const unsigned int k =
            structure[1] > kManufacturerOffset ? structure[kManufacturerOffset] : 0U;
        // String numbers start at 1 and 0 means none, so 2 picks strings[1].
        if (k == 0 || k > strings.size()) {
            OV_LOG(LOG_LEVEL_INFO, kFind, "CDeviceInfo::GetManufacturerName - Unexpected error");
            return OV_E_NOT_FOUND;
        }
        // Assigned before the check, so this failure leaves name empty, while the other failures
        // leave it untouched.
        name = foundation::Utf8ToWide(strings[k - 1]);
        if (name.empty()) {
            OV_LOG(LOG_LEVEL_INFO, kFind,
                   "CDeviceInfo::GetManufacturerName - Manufacturer name field was empty");
            return OV_E_NOT_FOUND;
        }
        return OV_S_OK;
    }
    return OV_E_NOT_FOUND;
}

}  // namespace ov::integrity
