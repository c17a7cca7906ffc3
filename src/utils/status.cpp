/*
 * Collapses any error code it is given into OV_E_FAIL without looking at it.
 */
#include "utils/status.h"

namespace ov::utils {

OV_STATUSCODE FailureStatus(const std::error_code&) noexcept {
    return OV_E_FAIL;
}

}  // namespace ov::utils
