/** @file
 * The OpenSSL set-up of ovruntime/openssl_utility.h: libcrypto's locking and thread-identity
 * callbacks (OpenSSL 3 and the Windows build, which has no OpenSSL, ignore them and keep the
 * results). From the program's main thread, before and after its other threads. */
#ifndef OVRUNTIME_C_OPENSSL_H
#define OVRUNTIME_C_OPENSSL_H

#include "ovruntime/ovruntime.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Makes the process-wide lock array and installs the callbacks, as
 * COpensslUtility::InitOpenSSL. */
OV_CAPI int32_t OV_CALL ov_openssl_init(void);
/** Removes the callbacks and frees the lock array, as COpensslUtility::CleanUpOpenSSL. */
OV_CAPI int32_t OV_CALL ov_openssl_cleanup(void);

#ifdef __cplusplus
}
#endif

#endif /* OVRUNTIME_C_OPENSSL_H */
