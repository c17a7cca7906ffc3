/** @file
 * The logger's record with its origin, for programs that name the file and line themselves
 * (the inline C++ logger among them); ov_log and ov_log_init are in ovruntime.h. */
#ifndef OVRUNTIME_C_LOGGER_H
#define OVRUNTIME_C_LOGGER_H

#include "ovruntime/ovruntime.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Writes one record as ov_log does, naming `file` (may be null) and `line` in its header; the
 * message is text, never a format. A level that is none of OV_LOG_* is written as the C++
 * logger writes it (as an error). Dropped (OV_S_OK) until ov_log_init; any thread. */
OV_CAPI int32_t OV_CALL ov_log_at(int32_t level, const char* function, const char* file,
                                  int32_t line, const char* message);

#ifdef __cplusplus
}
#endif

#endif /* OVRUNTIME_C_LOGGER_H */
