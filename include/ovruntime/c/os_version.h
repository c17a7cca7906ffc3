/** @file
 * The Windows version predicates of ovruntime/os_version.h (ov_os_version, the record, is in
 * ovruntime.h). Where no Windows is underneath (Linux) every predicate is false. Any thread. */
#ifndef OVRUNTIME_C_OS_VERSION_H
#define OVRUNTIME_C_OS_VERSION_H

#include "ovruntime/ovruntime.h"

#ifdef __cplusplus
extern "C" {
#endif

/** What ov_os_check tests: the first four compare with the arguments; the others take none.
 * The releases without _ONLY mean "that version or later", with _ONLY "exactly that version,
 * and not a server". */
enum {
    OV_OS_CHECK_MAJOR = 1,    /**< first: the major version */
    OV_OS_CHECK_MINOR = 2,    /**< first: the minor version */
    OV_OS_CHECK_PLATFORM = 3, /**< first: the platform id */
    OV_OS_CHECK_VERSION = 4,  /**< first and second: major and minor, each 0..255 */
    OV_OS_UNKNOWN = 5,
    OV_OS_VISTA = 6,
    OV_OS_WIN7 = 7,
    OV_OS_WIN8 = 8,
    OV_OS_WIN8_1 = 9,
    OV_OS_WIN10 = 10,
    OV_OS_VISTA_ONLY = 11,
    OV_OS_WIN7_ONLY = 12,
    OV_OS_WIN8_ONLY = 13,
    OV_OS_WIN8_1_ONLY = 14,
    OV_OS_WIN10_ONLY = 15
};

/** *result receives 1 when `predicate` (OV_OS_*) holds, else 0. A predicate that is none of
 * them, or OV_OS_CHECK_VERSION with an argument above 255, gives OV_E_INVALID_PARAMETER. */
OV_CAPI int32_t OV_CALL ov_os_check(int32_t predicate, uint64_t first, uint64_t second,
                                    int32_t* result);

#ifdef __cplusplus
}
#endif

#endif /* OVRUNTIME_C_OS_VERSION_H */
