/** @file
 * The library's build, beside ov_version of ovruntime.h. */
#ifndef OVRUNTIME_C_VERSION_H
#define OVRUNTIME_C_VERSION_H

#include "ovruntime/ovruntime.h"

#ifdef __cplusplus
extern "C" {
#endif

/** The build type and compiler the linked library was built with ("RelWithDebInfo, GCC 12.2"),
 * a static string. */
OV_CAPI const char* OV_CALL ov_version_build(void);

#ifdef __cplusplus
}
#endif

#endif /* OVRUNTIME_C_VERSION_H */
