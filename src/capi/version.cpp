#include "ovruntime/version.h"
#include "capi/capi_support.h"

extern "C" {

const char* OV_CALL ov_version(void) {
    return OvLibraryVersion();
}

const char* OV_CALL ov_status_name(std::int32_t code) {
    return OvStatusName(code);
}

}  // extern "C"

extern "C" const char* OV_CALL ov_version_build(void) {
    return OvLibraryBuild();
}
