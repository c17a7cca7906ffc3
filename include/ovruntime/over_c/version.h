#pragma once
// The version functions of ovruntime/version.h over the C interface (see ovruntime/over_c/mode.h).
#include "ovruntime/over_c/capi.h"

inline const char* OvLibraryVersion() {
    return ov_version();
}
inline const char* OvLibraryBuild() {
    return ov_version_build();
}
