#include <cwchar>
#include <string>

#include "capi/capi_support.h"
#include "foundation/text_convert.h"
#include "ovruntime/device_info.h"

extern "C" {

std::int32_t OV_CALL ov_device_id(char* buf, std::size_t cap, std::size_t* len) {
    // Repeats CopyText's check so that unusable arguments are refused before the lookup runs.
    if (len == nullptr || (buf == nullptr && cap != 0)) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        wchar_t wide[41] = {};
        wchar_t* target = wide;
        unsigned int wideLen = 41;
        const OV_STATUSCODE status = CDeviceInfo().GetUDID(target, wideLen);
        // On this path *len stays unwritten.
        if (status != OV_S_OK) return static_cast<std::int32_t>(status);
        return ov::capi::CopyText(ov::foundation::WideToUtf8(wide), buf, cap, len);
    });
}

}  // extern "C"

namespace {

using Query = OV_STATUSCODE (CDeviceInfo::*)(wchar_t*, unsigned int&);

// The wide text a query writes, grown to the capacity it asks for, as UTF-8.
std::int32_t WideQuery(Query query, char* buf, std::size_t cap, std::size_t* len) {
    if (len == nullptr || (buf == nullptr && cap != 0)) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        CDeviceInfo info;
        std::wstring wide(64, L'\0');
        auto capacity = static_cast<unsigned int>(wide.size());
        OV_STATUSCODE status = (info.*query)(wide.data(), capacity);
        if (status == OV_E_BUFFER_TOO_SMALL && capacity > wide.size()) {
            wide.assign(capacity, L'\0');
            status = (info.*query)(wide.data(), capacity);
        }
        if (status != OV_S_OK) return static_cast<std::int32_t>(status);
        wide.resize(std::wcslen(wide.c_str()));
        return ov::capi::CopyText(ov::foundation::WideToUtf8(wide), buf, cap, len);
    });
}

}  // namespace

extern "C" {

std::int32_t OV_CALL ov_device_manufacturer(char* buf, std::size_t cap, std::size_t* len) {
    return WideQuery(&CDeviceInfo::GetManufacturerName, buf, cap, len);
}

std::int32_t OV_CALL ov_device_host_name(char* buf, std::size_t cap, std::size_t* len) {
    return WideQuery(&CDeviceInfo::GetHostName, buf, cap, len);
}

std::int32_t OV_CALL ov_device_system_type(char* buf, std::size_t cap, std::size_t* len) {
    return WideQuery(&CDeviceInfo::GetSystemType, buf, cap, len);
}

}  // extern "C"
