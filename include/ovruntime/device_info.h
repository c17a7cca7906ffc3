#pragma once
/// @file
/// Device identity: identifier, manufacturer, host name and system type (CDeviceInfo).
#include <map>
#include <string>
#include <vector>

#include "ovruntime/export.h"
#include "ovruntime/status.h"

#if OVRT_OVER_C
#include "ovruntime/over_c/device_info.h"
#else
/// Facts about this machine. The class holds no state of its own: the device identity is
/// gathered once per process and shared by every instance.
///
/// Every query writes a wide string with its terminating zero into the caller's buffer; the
/// size argument is the capacity in wide characters. When it is too small the query returns
/// OV_E_BUFFER_TOO_SMALL and writes the capacity it needs into the size argument.
class OVRT_API CDeviceInfo {
public:
    CDeviceInfo() = default;
    ~CDeviceInfo() = default;
    CDeviceInfo(const CDeviceInfo&) = default;             ///< The object holds no state.
    CDeviceInfo& operator=(const CDeviceInfo&) = default;  ///< The object holds no state.

    /// The device identifier: 40 lowercase hex digits (capacity 41).
    OV_STATUSCODE GetUDID(wchar_t*& udid, unsigned int& udidLen);
    /// The system manufacturer named by the firmware's SMBIOS tables.
    OV_STATUSCODE GetManufacturerName(wchar_t* name, unsigned int& nameLen);
    /// The host's fully qualified DNS name.
    OV_STATUSCODE GetHostName(wchar_t* name, unsigned int& nameLen);
    /// "x64" or "x86": the operating system's width, not the process's (capacity 4).
    OV_STATUSCODE GetSystemType(wchar_t* systemType, unsigned int& systemTypeLen);

private:
    using Details = std::map<std::wstring, std::vector<unsigned char> >;

    OV_STATUSCODE getDeviceID(std::vector<unsigned char>& deviceId);
    bool getDeviceDetailsFromCache(Details& details);
    bool getDeviceDetailsFromOS(Details& details);
    bool getBinaryRegistryKey(const wchar_t* subKey, const wchar_t* valueName, bool use64BitView,
                              std::vector<unsigned char>& value);
    OV_STATUSCODE getSHA1Hash(const unsigned char* data, unsigned int dataLen,
                              std::wstring& hexDigest);
    OV_STATUSCODE parseSMBIOSTable(unsigned char* data, unsigned int size, int& structType,
                                   std::vector<std::string>& strings, unsigned int& consumed);
};
#endif
