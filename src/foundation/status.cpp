#include "ovruntime/status.h"

#include <string>

namespace {

struct StatusName {
    std::int32_t code;
    const char* name;
};

#define OV_STATUS_NAME(name, number, text) {name, #name},
constexpr StatusName kNames[] = {OV_STATUS_CODE_LIST(OV_STATUS_NAME)};
#undef OV_STATUS_NAME

}  // namespace

OV_STATUSCODE OvCombineStatus(OV_STATUSCODE first, OV_STATUSCODE second) {
    if (first == OV_S_OK && second == OV_S_OK) return OV_S_OK;
    // Two failures report the first one. A failure beside a success, in either order, becomes
    // OV_E_PARTIAL_FAILURE.
    if (first != OV_S_OK && second != OV_S_OK) return first;
    return OV_E_PARTIAL_FAILURE;
}

const char* OvStatusName(std::int32_t code) {
    for (const StatusName& n : kNames) {
        if (n.code == code) return n.name;
    }
    return nullptr;
}

std::string OvStatusText(std::int32_t code) {
    const char* name = OvStatusName(code);
    return std::string(name != nullptr ? name : "unknown status") + " (" + std::to_string(code) +
           ")";
}
