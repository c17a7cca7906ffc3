#pragma once
// The status functions of ovruntime/status.h over the C interface (see ovruntime/over_c/mode.h).
#include <cstring>
#include <string>

// Included by ovruntime/status.h once its enum is defined, whose codes the C header then uses.
#ifndef OV_C_NO_STATUS_CODES
#define OV_C_NO_STATUS_CODES
#endif
#include "ovruntime/ovruntime.h"

inline OV_STATUSCODE OvCombineStatus(OV_STATUSCODE first, OV_STATUSCODE second) {
    if (first == OV_S_OK && second == OV_S_OK) return OV_S_OK;
    if (first != OV_S_OK && second != OV_S_OK) return first;
    return OV_E_PARTIAL_FAILURE;
}

// The C function names a number that is no code "OV_UNKNOWN_STATUS" (or gives null); the C++
// one gives null for it.
inline const char* OvStatusName(std::int32_t code) {
    const char* name = ov_status_name(code);
    if (name == nullptr || std::strcmp(name, "OV_UNKNOWN_STATUS") == 0) return nullptr;
    return name;
}

inline std::string OvStatusText(std::int32_t code) {
    const char* name = OvStatusName(code);
    return std::string(name != nullptr ? name : "unknown status") + " (" + std::to_string(code) +
           ")";
}
