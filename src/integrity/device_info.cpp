/*
 * Identifies the device to callers: a UDID, the manufacturer, the host name and the system type,
 * each copied into a buffer the caller owns. The UDID is the SHA-1, in hex, of bytes gathered from
 * cached registry values or, failing those, from the machine account SID and product values of the
 * system. Gathering happens under a lock, and the bytes are kept for the process, so later calls
 * skip the registry. A null or short buffer gets OV_E_BUFFER_TOO_SMALL and the needed size in
 * characters, NUL included.
 */
#include "ovruntime/device_info.h"

#include <memory>
#include <new>

#include "foundation/text_convert.h"
#include "integrity/device_identity.h"
#include "integrity/digest.h"
#include "integrity/smbios.h"
#include "integrity/status.h"
#include "ovruntime/logger.h"
#include "ovruntime/registry.h"
#include "ovruntime/safe_string.h"
#include "platform/foundation/error.h"
#include "platform/integrity/digest.h"
#include "platform/integrity/firmware_table.h"
#include "platform/integrity/host_identity.h"
#include "platform/utils/registry_key.h"
#include "platform/utils/wow64.h"

namespace ov::integrity {

// Position matters: index 0 is the one detail that must be present, and the other two may be
// missing.
const wchar_t* const kDetailNames[3] = {L"Sid", L"DigitalProductId", L"DigitalProductId4"};
const wchar_t* const kCacheKey = L"Software\\Halvex\\Halvex Orvanta Client\\DeviceDetails";
const wchar_t* const kProductKey = L"Software\\Microsoft\\Windows NT\\CurrentVersion";

// A function-local static is constructed at the first call, once even when threads race for it.
ProcessIdentity& Identity() {
    static ProcessIdentity identity;
    return identity;
}

}  // namespace ov::integrity

namespace {

using ov::integrity::kDetailNames;

// A SHA-1 is 20 bytes, so 40 hex digits and the terminating NUL.
constexpr unsigned int kUdidCapacity = 41;
// Used when no identity bytes were found: an empty vector's data() may be null, which getSHA1Hash
// refuses.
constexpr const char* kEmptySha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
// A NetBIOS name has at most 15 characters; the sixteenth place is the NUL, so a name of 16 or
// more is refused.
constexpr unsigned int kComputerNameCapacity = 16;
// A first guess only; a longer SID leads to a second lookup with the size reported by the first.
constexpr unsigned int kFirstSidSize = 32;

// Copies `text` into the caller's buffer under the size convention of every query.
OV_STATUSCODE CopyOut(const std::wstring& text, wchar_t* buffer, unsigned int& capacity) {
    // The text "abc" needs 4. With a capacity of 3 nothing is copied and capacity becomes 4; on
    // success capacity keeps the caller's value.
    const auto need = static_cast<unsigned int>(text.size() + 1);
    if (buffer == nullptr || capacity < need) {
        capacity = need;
        return OV_E_BUFFER_TOO_SMALL;
    }
    safe_strlcpyW(buffer, text.c_str(), capacity);
    return OV_S_OK;
}

}  // namespace

// The identity is gathered before the buffer is looked at, so even a call that only asks for the
// size can fail with OV_E_FAIL. On success udidLen is left as it was.
OV_STATUSCODE CDeviceInfo::GetUDID(wchar_t*& udid, unsigned int& udidLen) {
    std::vector<unsigned char> bytes;
    if (getDeviceID(bytes) != OV_S_OK) {
        OV_LOG(LOG_LEVEL_INFO, "CDeviceInfo::GetUDID", "CDeviceInfo::GetUDID getDeviceID failed.");
        return OV_E_FAIL;
    }
    if (udid == nullptr || udidLen < kUdidCapacity) {
        udidLen = kUdidCapacity;
        return OV_E_BUFFER_TOO_SMALL;
    }
    std::wstring id;
    if (bytes.empty()) {
        id = ov::foundation::Utf8ToWide(kEmptySha1);
    } else if (getSHA1Hash(bytes.data(), static_cast<unsigned int>(bytes.size()), id) != OV_S_OK) {
        OV_LOG(LOG_LEVEL_INFO, "CDeviceInfo::GetUDID", "CDeviceInfo::GetUDID getSHA1Hash failed.");
        return OV_E_FAIL;
    }
    safe_strlcpyW(udid, id.c_str(), udidLen);
    return OV_S_OK;
}

OV_STATUSCODE CDeviceInfo::getDeviceID(std::vector<unsigned char>& deviceId) {
    deviceId.clear();
    ov::integrity::ProcessIdentity& identity = ov::integrity::Identity();
    // The acquire pairs with the release store below: a thread that sees true also sees the
    // finished bytes, which are not written again, so copying them needs no lock.
    if (identity.ready.load(std::memory_order_acquire)) {
        deviceId = identity.bytes;
        return OV_S_OK;
    }
    // One gathering at a time, so that every caller copies the same complete bytes.
    const std::lock_guard<std::mutex> lock(identity.gather);
    // Another thread may have finished gathering while this one waited. The mutex already orders
    // the two, so a relaxed load is enough.
    if (identity.ready.load(std::memory_order_relaxed)) {
        deviceId = identity.bytes;
        return OV_S_OK;
    }
    // An allocation failure anywhere in here becomes OV_E_FAIL. The flag is stored last, so it
    // stays false and a later call can try again.
    try {
        Details details;
        if (!getDeviceDetailsFromCache(details)) {
            OV_LOG(LOG_LEVEL_INFO, "CDeviceInfo::getDeviceID",
                   "Failed to retrieve device details from cache");
            if (!getDeviceDetailsFromOS(details)) {
                OV_LOG(LOG_LEVEL_ERROR, "CDeviceInfo::getDeviceID",
                       "Failed to retrieve device details from OS");
                return OV_E_FAIL;
            }
        }
        // Each detail goes in front of those before it: DigitalProductId4, DigitalProductId, Sid.
        std::vector<unsigned char> bytes;
        // The UDID is a hash of these bytes, so a change to their order, or to which details are
        // present, gives the same device another UDID.
        for (const wchar_t* name : kDetailNames) {
            const auto it = details.find(name);
            if (it != details.end())
                bytes.insert(bytes.begin(), it->second.begin(), it->second.end());
        }
        // Bytes must be in place before the flag is raised. An empty result still returns OV_S_OK
        // but is not published, so the next call gathers again.
        if (!bytes.empty()) {
            identity.bytes = bytes;
            identity.ready.store(true, std::memory_order_release);
        }
        deviceId = std::move(bytes);
        return OV_S_OK;
    } catch (const std::bad_alloc&) {
        OV_LOG(LOG_LEVEL_ERROR, "CDeviceInfo::getDeviceID", "Memory Allocation failed");
        return OV_E_FAIL;
    }
}

bool CDeviceInfo::getDeviceDetailsFromCache(Details& details) {
    details.clear();
    OV_LOG(LOG_LEVEL_INFO, "CDeviceInfo::getDeviceDetailsFromCache",
           "Retrieving device details from cache");
    // The test against kDetailNames[0] compares pointers, not text, which works because name comes
    // from that same array. A missing Sid rejects the cache at once; a missing product value is
    // merely left out.
    for (const wchar_t* name : kDetailNames) {
        std::vector<unsigned char> value;
        if (getBinaryRegistryKey(ov::integrity::kCacheKey, name, false, value)) {
            details.emplace(name, std::move(value));
        } else if (name == kDetailNames[0]) {
            return false;
        }
    }
    return true;
}

// Looks up the SID of the computer's own account, then adds the product values. Each failure
// return comes before the first emplace, so false leaves details empty.
bool CDeviceInfo::getDeviceDetailsFromOS(Details& details) {
    constexpr const char* kFn = "CDeviceInfo::getDeviceDetailsFromOS";
    details.clear();
    OV_LOG(LOG_LEVEL_INFO, kFn, "Getting device details information from OS settings");

    std::wstring computerName;
    std::error_code error;
    if (!ov::platform::NetbiosComputerName(computerName, error) ||
        computerName.size() >= kComputerNameCapacity) {
        OV_LOG(LOG_LEVEL_INFO, kFn, "call to ::GetComputerName failed with err %d",
               static_cast<int>(ov::platform::ReportedNumber(error)));
        return false;
    }

    // The vector is not cut down when the SID is shorter, so all 32 bytes go into the identity;
    // the zero fill gives the unused tail a fixed value.
    std::vector<unsigned char> sid(kFirstSidSize, 0);
    unsigned int sidSize = kFirstSidSize;
    if (!ov::platform::MachineAccountSid(computerName, sid.data(), sidSize, error)) {
        if (!ov::platform::Means(error, ov::platform::errc::buffer_too_small)) {
            OV_LOG(LOG_LEVEL_INFO, kFn, "call to ::LookupAccountName first failed with err %d",
                   static_cast<int>(ov::platform::ReportedNumber(error)));
            return false;
        }
        // The failed lookup has left the size it needs in sidSize. Any error other than a short
        // buffer has already returned.
        sid.assign(sidSize, 0);
        if (!ov::platform::MachineAccountSid(computerName, sid.data(), sidSize, error)) {
            OV_LOG(LOG_LEVEL_INFO, kFn, "call to ::LookupAccountName second failed with err %d",
                   static_cast<int>(ov::platform::ReportedNumber(error)));
            return false;
        }
    }
    if (!ov::platform::IsValidSid(sid.data(), sid.size())) {
        // The number is part of the message, as the system's documented invalid-SID error.
        OV_LOG(LOG_LEVEL_INFO, kFn, "call to ::IsValidSid() sid is NOT valid 1337");
        return false;
    }
    details.emplace(kDetailNames[0], std::move(sid));

    // Either value may be absent: that is logged and the gathering still succeeds. These are
    // requested from the 64-bit view, whereas the cached details are not.
    for (const wchar_t* name : {kDetailNames[1], kDetailNames[2]}) {
        std::vector<unsigned char> value;
        if (getBinaryRegistryKey(ov::integrity::kProductKey, name, true, value)) {
            details.emplace(name, std::move(value));
        } else {
            OV_LOG(LOG_LEVEL_INFO, kFn, "Failed to get %s detail from OS",
                   ov::foundation::WideToUtf8(name).c_str());
        }
    }
    return true;
}

// Reads a value in two steps, first its size and type, then its data. The output is cleared at the
// start and filled only at the end, so it is empty whenever false is returned.
bool CDeviceInfo::getBinaryRegistryKey(const wchar_t* subKey, const wchar_t* valueName,
                                       bool use64BitView, std::vector<unsigned char>& value) {
    constexpr const char* kFn = "CDeviceInfo::getBinaryRegistryKey";
    value.clear();
    // The 64-bit view is asked for only where the system has one; the error logged is the one
    // the open returned.
    std::error_code error = ov::platform::errc::not_found;
    const auto key = ov::platform::RegistryKey::Open(
        HKEY_LOCAL_MACHINE, subKey, use64BitView && ov::platform::SystemIs64Bit(), &error);
    if (!key) {
        OV_LOG(LOG_LEVEL_INFO, kFn, "::RegOpenKeyEx failed with error code %d",
               static_cast<int>(ov::platform::ReportedNumber(error)));
        return false;
    }
    unsigned int size = 0;
    unsigned int type = REG_NONE;
    std::error_code rc = key->Query(valueName, nullptr, size, type);
    // A value of another type takes the same path as a failed query.
    if (!rc && type != REG_BINARY) rc = ov::platform::errc::wrong_type;
    if (rc) {
        OV_LOG(LOG_LEVEL_INFO, kFn, "CRegKey::QueryBinaryValue failed with error code %d",
               static_cast<int>(ov::platform::ReportedNumber(rc)));
        return false;
    }
    if (size == 0) {
        OV_LOG(LOG_LEVEL_INFO, kFn, "CRegKey::QueryBinaryValue returned zero value size");
        return false;
    }
    // With nothrow, a size too large to allocate is logged and reported as false instead of
    // raising bad_alloc.
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size]);
    if (!buffer) {
        OV_LOG(LOG_LEVEL_INFO, kFn, "Memory Allocation failed");
        return false;
    }
    // The value may have changed since its size was asked for, so the type is checked again and
    // the length copied is the one this query reports.
    unsigned int got = size;
    rc = key->Query(valueName, buffer.get(), got, type);
    if (!rc && type != REG_BINARY) rc = ov::platform::errc::wrong_type;
    if (rc) {
        OV_LOG(LOG_LEVEL_INFO, kFn, "CRegKey::QueryBinaryValue failed with error code %d",
               static_cast<int>(ov::platform::ReportedNumber(rc)));
        return false;
    }
    value.assign(buffer.get(), buffer.get() + got);
    return true;
}

// Only a null pointer is refused; a length of 0 with a valid pointer is still hashed. The
// hexDigest text is set only on success.
OV_STATUSCODE CDeviceInfo::getSHA1Hash(const unsigned char* data, unsigned int dataLen,
                                       std::wstring& hexDigest) {
    constexpr const char* kFn = "CDeviceInfo::getSHA1Hash";
    if (data == nullptr) return OV_E_INVALID_PARAMETER;
    ov::platform::Digest digest;
    if (!digest.Init(ov::platform::DigestAlgorithm::Sha1)) {
        OV_LOG(LOG_LEVEL_INFO, kFn, "CDeviceInfo::getSHA1Hash EVP_DigestInit_ex failed.");
        return OV_E_FAIL;
    }
    if (!digest.Update(data, dataLen)) {
        OV_LOG(LOG_LEVEL_INFO, kFn, "CDeviceInfo::getSHA1Hash EVP_DigestUpdate failed.");
        return OV_E_FAIL;
    }
    unsigned char sha1[ov::platform::DigestLength(ov::platform::DigestAlgorithm::Sha1)];
    if (!digest.Final(sha1)) {
        OV_LOG(LOG_LEVEL_INFO, kFn, "CDeviceInfo::getSHA1Hash EVP_DigestFinal_ex failed.");
        return OV_E_FAIL;
    }
    hexDigest = ov::foundation::Utf8ToWide(ov::integrity::HexLower(sha1, sizeof sha1));
    return OV_S_OK;
}

// Finds the firmware table call, asks for the table's size, reads it and searches it for the
// manufacturer. A failure to obtain the table leaves nameLen untouched.
OV_STATUSCODE CDeviceInfo::GetManufacturerName(wchar_t* name, unsigned int& nameLen) {
    constexpr const char* kFn = "CDeviceInfo::GetManufacturerName";
    std::error_code error;
    switch (ov::platform::FindFirmwareTableCall(error)) {
        case ov::platform::FirmwareAccess::Available:
            break;
        case ov::platform::FirmwareAccess::LibraryFailed:
            OV_LOG(LOG_LEVEL_INFO, kFn, "LoadLibraryEx %d. Unable to load kernel32.dll",
                   static_cast<int>(ov::platform::ReportedNumber(error)));
            return ov::integrity::FailureStatus(error, OV_E_INVALID_STATE);
        case ov::platform::FirmwareAccess::CallMissing:
            OV_LOG(LOG_LEVEL_INFO, kFn, "Failed to get procAddress for GetSystemFirmwareTable");
            return OV_E_NOT_FOUND;
    }
    // A null buffer of size 0 asks only how many bytes the table takes.
    const unsigned int need =
        ov::platform::GetSystemFirmwareTable(ov::platform::kFirmwareRsmb, 0, nullptr, 0, error);
    if (need == 0) {
        OV_LOG(LOG_LEVEL_INFO, kFn, "CDeviceInfo::GetManufacturerName %d",
               static_cast<int>(ov::platform::ReportedNumber(error)));
        return OV_E_NOT_FOUND;
    }
    std::unique_ptr<unsigned char[]> table(new (std::nothrow) unsigned char[need]);
    if (!table) {
        OV_LOG(LOG_LEVEL_INFO, kFn, "Memory Allocation failed");
        return OV_E_FAIL;
    }
    const unsigned int got = ov::platform::GetSystemFirmwareTable(ov::platform::kFirmwareRsmb, 0,
                                                                  table.get(), need, error);
    // A table that grew between the two calls was not written: nothing to examine.
    if (got == 0 || got > need) {
        OV_LOG(LOG_LEVEL_INFO, kFn, "CDeviceInfo::GetManufacturerName %d",
               static_cast<int>(ov::platform::ReportedNumber(error)));
        return OV_E_NOT_FOUND;
    }
    std::wstring manufacturer;
    // The search and the copy work with strings that may allocate; bad_alloc ends here as a
    // status.
    try {
        const OV_STATUSCODE rc = ov::integrity::FindManufacturer(table.get(), got, manufacturer);
        if (rc != OV_S_OK) return rc;
        return CopyOut(manufacturer, name, nameLen);
    } catch (const std::bad_alloc&) {
        OV_LOG(LOG_LEVEL_INFO, kFn, "Memory Allocation failed");
        return OV_E_FAIL;
    }
}

// A plain pass-through; GetManufacturerName does not use it and calls FindManufacturer itself.
OV_STATUSCODE CDeviceInfo::parseSMBIOSTable(unsigned char* data, unsigned int size, int& structType,
                                            std::vector<std::string>& strings,
                                            unsigned int& consumed) {
    return ov::integrity::ParseSmbiosStructure(data, size, structType, strings, consumed);
}

OV_STATUSCODE CDeviceInfo::GetHostName(wchar_t* name, unsigned int& nameLen) {
    std::wstring host;
    std::error_code error;
    try {
        if (!ov::platform::FullyQualifiedHostName(host, error)) {
            OV_LOG(LOG_LEVEL_INFO, "CDeviceInfo::GetHostName",
                   "Failed to fetch hostname with following error code %d\n",
                   static_cast<int>(ov::platform::ReportedNumber(error)));
            return OV_E_FAIL;
        }
    } catch (const std::bad_alloc&) {
        return OV_E_FAIL;
    }
    const unsigned int capacity = nameLen;
    const OV_STATUSCODE rc = CopyOut(host, name, nameLen);
    // On success nameLen becomes the length used, NUL included: "host7" in a buffer of 64 gives 6,
    // the same number a short buffer would have been told. The capacity bounds the scan.
    if (rc == OV_S_OK) nameLen = safe_strnlenW(name, capacity) + 1;
    return rc;
}

OV_STATUSCODE CDeviceInfo::GetSystemType(wchar_t* systemType, unsigned int& systemTypeLen) {
    // Three characters, "x64" or "x86", and the NUL.
    constexpr unsigned int kCapacity = 4;
    if (systemType == nullptr || systemTypeLen < kCapacity) {
        systemTypeLen = kCapacity;
        return OV_E_BUFFER_TOO_SMALL;
    }
    safe_strlcpyW(systemType, ov::platform::OperatingSystemIs64Bit() ? L"x64" : L"x86",
                  systemTypeLen);
    // Set after the copy, which needs the real capacity; a larger buffer is told 4 as well.
    systemTypeLen = kCapacity;
    return OV_S_OK;
}
