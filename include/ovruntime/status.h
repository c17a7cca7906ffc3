#pragma once
/// @file
/// The status codes (OV_STATUSCODE) and their names and texts.
#include <cstdint>
#include <string>

#include "ovruntime/export.h"

/// Result of every operation. The numbers are part of the interface: peers compare them and
/// runtime messages carry them, so each keeps its value.
enum OV_STATUSCODE : std::int32_t {
    OV_S_OK = 0,
    OV_E_FAIL = -9999,
    OV_E_NOT_IMPLEMENTED = -9998,
    OV_E_ALREADY_REGISTERED = -9996,
    OV_E_FILE_NOT_FOUND = -9995,
    OV_E_INVALID_PARAMETER = -9994,
    OV_E_ALREADY_STARTED = -9993,
    OV_E_BUFFER_TOO_SMALL = -9992,
    OV_E_OUT_OF_MEMORY = -9990,
    OV_E_NOT_FOUND = -9989,
    OV_E_SHARING_VIOLATION = -9988,
    OV_E_INVALID_STATE = -9987,
    OV_E_PARTIAL_FAILURE = -9986,
    OV_E_TIMEOUT = -9982,
    OV_E_PENDING = -9981,
    OV_E_PORT_IN_USE = -9980,
};

/// The only codes a caller treats as success: OV_S_OK and OV_E_PENDING.
inline bool OvSucceeded(OV_STATUSCODE code) {
    return code == OV_S_OK || code == OV_E_PENDING;
}

#include "ovruntime/over_c/mode.h"
#if OVRT_OVER_C
#include "ovruntime/over_c/status.h"
#else
/// Combined result of two independent steps that were both attempted: 0 when both succeed,
/// the first step's code when both fail, OV_E_PARTIAL_FAILURE when exactly one fails.
OVRT_API OV_STATUSCODE OvCombineStatus(OV_STATUSCODE first, OV_STATUSCODE second);

/// The enumerator's name ("OV_E_TIMEOUT"), or null for a number that is not a status code.
OVRT_API const char* OvStatusName(std::int32_t code);

/// Name and value as tools and log lines print them: "OV_E_TIMEOUT (-9982)"; a number that
/// is not a code prints as "unknown status (N)".
OVRT_API std::string OvStatusText(std::int32_t code);
#endif
