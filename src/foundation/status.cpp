#include "ovruntime/status.h"

#include <string>

namespace {

struct StatusName {
    std::int32_t code;
    const char* name;
};

constexpr StatusName kNames[] = {
    {OV_S_OK, "OV_S_OK"},
    {OV_E_FAIL, "OV_E_FAIL"},
    {OV_E_NOT_IMPLEMENTED, "OV_E_NOT_IMPLEMENTED"},
    {OV_E_ALREADY_REGISTERED, "OV_E_ALREADY_REGISTERED"},
    {OV_E_FILE_NOT_FOUND, "OV_E_FILE_NOT_FOUND"},
    {OV_E_INVALID_PARAMETER, "OV_E_INVALID_PARAMETER"},
    {OV_E_ALREADY_STARTED, "OV_E_ALREADY_STARTED"},
    {OV_E_BUFFER_TOO_SMALL, "OV_E_BUFFER_TOO_SMALL"},
    {OV_E_OUT_OF_MEMORY, "OV_E_OUT_OF_MEMORY"},
    {OV_E_NOT_FOUND, "OV_E_NOT_FOUND"},
    {OV_E_SHARING_VIOLATION, "OV_E_SHARING_VIOLATION"},
    {OV_E_INVALID_STATE, "OV_E_INVALID_STATE"},
    {OV_E_PARTIAL_FAILURE, "OV_E_PARTIAL_FAILURE"},
    {OV_E_TIMEOUT, "OV_E_TIMEOUT"},
    {OV_E_PENDING, "OV_E_PENDING"},
    {OV_E_PORT_IN_USE, "OV_E_PORT_IN_USE"},
};

}  // namespace

OV_STATUSCODE OvCombineStatus(OV_STATUSCODE first, OV_STATUSCODE second) {
    if (first == OV_S_OK && second == OV_S_OK) return OV_S_OK;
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
