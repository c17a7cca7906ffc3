#include "ovruntime/logger.h"
#include "capi/capi_support.h"

extern "C" {

std::int32_t OV_CALL ov_log_init(const char* source_name, std::uint16_t category,
                                 std::uint32_t event_id) {
    if (source_name == nullptr) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] { return ILogger::Initialize(source_name, category, event_id); });
}

std::int32_t OV_CALL ov_log(std::int32_t level, const char* function, const char* message) {
    if (message == nullptr) return OV_E_INVALID_PARAMETER;
    // The level arrives as a plain integer, so the cast below is reached only with one of the
    // three known values.
    if (level != LOG_LEVEL_INFO && level != LOG_LEVEL_WARNING && level != LOG_LEVEL_ERROR)
        return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        // The message is data, never a format.
        ILogger::Log(static_cast<LOGLEVEL>(level), function != nullptr ? function : "", "", 0, "%s",
                     message);
        // Reports that the call went through; no result is taken from Log.
        return OV_S_OK;
    });
}

}  // extern "C"

extern "C" std::int32_t OV_CALL ov_log_at(std::int32_t level, const char* function,
                                          const char* file, std::int32_t line,
                                          const char* message) {
    if (message == nullptr) return OV_E_INVALID_PARAMETER;
    return ov::capi::Guarded([&] {
        // Any level, as the C++ logger takes it; the message is data, never a format.
        ILogger::Log(static_cast<LOGLEVEL>(level), function, file, line, "%s", message);
        return OV_S_OK;
    });
}
