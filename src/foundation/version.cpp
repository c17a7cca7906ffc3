/*
 * Serves the library's version and build texts, fixed at compile time.
 */
#include "ovruntime/version.h"

const char* OvLibraryVersion() {
    return OVRT_VERSION_STRING;
}

const char* OvLibraryBuild() {
    return OVRT_BUILD_TYPE ", " OVRT_BUILD_COMPILER;
}
