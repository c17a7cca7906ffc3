#pragma once
// CDeviceInfo of ovruntime/device_info.h over the C interface (see ovruntime/over_c/mode.h):
// each query takes the library's UTF-8 text and writes it as wide text under the size
// convention of the exported class.
#include <cstring>
#include <string>

#include "ovruntime/over_c/capi.h"

class CDeviceInfo {
public:
    CDeviceInfo() = default;
    ~CDeviceInfo() = default;
    CDeviceInfo(const CDeviceInfo&) = default;
    CDeviceInfo& operator=(const CDeviceInfo&) = default;

    OV_STATUSCODE GetUDID(wchar_t*& udid, unsigned int& udidLen) {
        constexpr unsigned int kCapacity = 41;
        char id[kCapacity] = {};
        std::size_t len = 0;
        const std::int32_t status = ov_device_id(id, sizeof id, &len);
        if (status != OV_S_OK) return ov::over_c::Status(status);
        if (udid == nullptr || udidLen < kCapacity) {
            udidLen = kCapacity;
            return OV_E_BUFFER_TOO_SMALL;
        }
        return copyOut(ov::over_c::Widen(id, len), udid, udidLen);
    }
    OV_STATUSCODE GetManufacturerName(wchar_t* name, unsigned int& nameLen) {
        return query(&ov_device_manufacturer, name, nameLen);
    }
    OV_STATUSCODE GetHostName(wchar_t* name, unsigned int& nameLen) {
        const OV_STATUSCODE status = query(&ov_device_host_name, name, nameLen);
        // On success the exported class reports the length written, with its terminator.
        if (status == OV_S_OK) nameLen = static_cast<unsigned int>(std::wcslen(name)) + 1;
        return status;
    }
    OV_STATUSCODE GetSystemType(wchar_t* systemType, unsigned int& systemTypeLen) {
        constexpr unsigned int kCapacity = 4;
        if (systemType == nullptr || systemTypeLen < kCapacity) {
            systemTypeLen = kCapacity;
            return OV_E_BUFFER_TOO_SMALL;
        }
        const OV_STATUSCODE status = query(&ov_device_system_type, systemType, systemTypeLen);
        if (status == OV_S_OK) systemTypeLen = kCapacity;
        return status;
    }

private:
    using Text = std::int32_t(OV_CALL*)(char*, std::size_t, std::size_t*);

    static OV_STATUSCODE query(Text text, wchar_t* out, unsigned int& capacity) {
        std::string utf8;
        const std::int32_t status = ov::over_c::FillText(
            utf8,
            [&](char* buf, std::size_t cap, std::size_t* len) { return text(buf, cap, len); });
        if (status != OV_S_OK) return ov::over_c::Status(status);
        return copyOut(ov::over_c::Widen(utf8), out, capacity);
    }
    // The text with its terminator when it fits; else the capacity it needs.
    static OV_STATUSCODE copyOut(const std::wstring& text, wchar_t* out, unsigned int& capacity) {
        const auto need = static_cast<unsigned int>(text.size() + 1);
        if (out == nullptr || capacity < need) {
            capacity = need;
            return OV_E_BUFFER_TOO_SMALL;
        }
        text.copy(out, text.size());
        out[text.size()] = L'\0';
        return OV_S_OK;
    }
};
