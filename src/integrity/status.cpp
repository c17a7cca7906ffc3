/*
 * Turns a platform error into a status, singling out sharing violations and returning the caller's
 * fallback otherwise.
 */
#include "integrity/status.h"

#include "platform/foundation/error.h"

namespace ov::integrity {

OV_STATUSCODE FailureStatus(const std::error_code& error, OV_STATUSCODE otherwise) noexcept {
    if (platform::Means(error, platform::errc::sharing_violation)) return OV_E_SHARING_VIOLATION;
    return otherwise;
}

}  // namespace ov::integrity
