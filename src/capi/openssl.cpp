#include "capi/capi_support.h"
#include "ovruntime/openssl_utility.h"

extern "C" {

std::int32_t OV_CALL ov_openssl_init(void) {
    return ov::capi::Guarded([] { return COpensslUtility::InitOpenSSL(); });
}

std::int32_t OV_CALL ov_openssl_cleanup(void) {
    return ov::capi::Guarded([] { return COpensslUtility::CleanUpOpenSSL(); });
}

}  // extern "C"
