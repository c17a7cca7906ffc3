#pragma once
// Device identity's one mapping of platform errors to status codes.
#include <system_error>

#include "ovruntime/status.h"

namespace ov::integrity {

// The status of a step that failed with `error`: OV_E_SHARING_VIOLATION for a file held open
// elsewhere, `otherwise` for anything else (also when the system gave no reason).
OV_STATUSCODE FailureStatus(const std::error_code& error, OV_STATUSCODE otherwise) noexcept;

}  // namespace ov::integrity
