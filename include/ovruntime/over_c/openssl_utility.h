#pragma once
// COpensslUtility of ovruntime/openssl_utility.h over the C interface (see
// ovruntime/over_c/mode.h); the lock array is the library's.
#include "ovruntime/over_c/capi.h"

class COpensslUtility {
public:
    COpensslUtility& operator=(const COpensslUtility&) = default;
    COpensslUtility& operator=(COpensslUtility&&) = default;

    static OV_STATUSCODE InitOpenSSL() { return ov::over_c::Status(ov_openssl_init()); }
    static OV_STATUSCODE CleanUpOpenSSL() { return ov::over_c::Status(ov_openssl_cleanup()); }
};
