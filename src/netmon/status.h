#pragma once
// The network monitor's one mapping of platform errors to status codes.
#include <system_error>

#include "ovruntime/status.h"

namespace ov::netmon {

// The status of a platform step that failed with `error`: whatever the system's reason, the
// monitor's callers see a plain failure (its log says which step).
OV_STATUSCODE FailureStatus(const std::error_code& error) noexcept;

}  // namespace ov::netmon
