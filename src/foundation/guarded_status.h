#pragma once
// One way for an entry point that returns a status to keep an exception from leaving it.
#include <exception>
#include <type_traits>
#include <utility>

#include "ovruntime/logger.h"
#include "ovruntime/status.h"

namespace ov::foundation {

// Runs `work`, which returns a status or nothing (success), and turns an exception it throws
// into OV_E_FAIL, logged at `level` for `function` as `failure` followed by what the exception
// says.
template <typename Work>
OV_STATUSCODE GuardedStatus(LOGLEVEL level, const char* function, const char* failure,
                            Work&& work) {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Work>>) {
            std::forward<Work>(work)();
            return OV_S_OK;
        } else {
            return std::forward<Work>(work)();
        }
    } catch (const std::exception& e) {
        OV_LOG(level, function, "%s %s", failure, e.what());
        return OV_E_FAIL;
    }
}

}  // namespace ov::foundation
