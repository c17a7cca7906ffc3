/** @file
 * Facts about this machine beside ov_device_id of ovruntime.h, as UTF-8 text under the buffer
 * convention of the header. Any thread. */
#ifndef OVRUNTIME_C_DEVICE_H
#define OVRUNTIME_C_DEVICE_H

#include "ovruntime/ovruntime.h"

#ifdef __cplusplus
extern "C" {
#endif

/** The system manufacturer named by the firmware's SMBIOS tables; OV_E_NOT_FOUND when the
 * machine has no readable table or names none. */
OV_CAPI int32_t OV_CALL ov_device_manufacturer(char* buf, size_t cap, size_t* len);
/** The host's fully qualified DNS name. */
OV_CAPI int32_t OV_CALL ov_device_host_name(char* buf, size_t cap, size_t* len);
/** "x64" or "x86": the operating system's width, not the process's. */
OV_CAPI int32_t OV_CALL ov_device_system_type(char* buf, size_t cap, size_t* len);

#ifdef __cplusplus
}
#endif

#endif /* OVRUNTIME_C_DEVICE_H */
