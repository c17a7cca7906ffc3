#pragma once
/// @file
/// The status codes (OV_STATUSCODE) and their names and texts.
#include <cstdint>
#include <string>

#include "ovruntime/export.h"

#include "ovruntime/status_codes.h"

/// One code of ovruntime/status_codes.h as an enumerator of OV_STATUSCODE.
#define OV_STATUS_ENUMERATOR(name, number, text) name = (number),
/// Result of every operation. The numbers are part of the interface: peers compare them and
/// runtime messages carry them, so each keeps its value (ovruntime/status_codes.h lists them).
enum OV_STATUSCODE : std::int32_t { OV_STATUS_CODE_LIST(OV_STATUS_ENUMERATOR) };
#undef OV_STATUS_ENUMERATOR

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
