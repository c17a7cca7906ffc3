#pragma once
/// @file
/// OpenSSL set-up for hosts written against the older libcrypto interface (COpensslUtility).
#include "ovruntime/export.h"
#include "ovruntime/over_c/mode.h"
#include "ovruntime/status.h"

#if OVRT_OVER_C
#include "ovruntime/over_c/openssl_utility.h"
#else
/// Installs libcrypto's locking and thread-identity callbacks. OpenSSL 3 locks internally
/// and ignores the registrations; the lock array and its callback keep their behaviour so
/// hosts written for the older interface run unchanged.
class OVRT_API COpensslUtility {
public:
    COpensslUtility& operator=(const COpensslUtility&) = default;  ///< The object holds no state.
    COpensslUtility& operator=(COpensslUtility&&) = default;       ///< The object holds no state.

    /// Sets up the process-wide lock array and registers its callbacks with libcrypto.
    static OV_STATUSCODE InitOpenSSL();
    /// Unregisters the callbacks and releases the lock array.
    static OV_STATUSCODE CleanUpOpenSSL();

    /// The process-wide lock array and the callbacks handed to libcrypto.
    class Core;
};
#endif
