/*
 * Fetches the device identifier as wide text and hands it to a C caller as UTF-8.
 */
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
