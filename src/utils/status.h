#pragma once
// The general utilities' one mapping of platform errors to status codes.
#include <system_error>

#include "ovruntime/status.h"

namespace ov::utils {

// The status of a step that failed with `error`: whatever the system's reason, callers of the
// utilities see a plain failure (the message says which; also when the system gave none).
OV_STATUSCODE FailureStatus(const std::error_code& error) noexcept;

}  // namespace ov::utils
