/*
 * Reduces every platform error to OV_E_FAIL without inspecting the code.
 */
#include "netmon/status.h"

namespace ov::netmon {

OV_STATUSCODE FailureStatus(const std::error_code&) noexcept {
    return OV_E_FAIL;
}

}  // namespace ov::netmon
