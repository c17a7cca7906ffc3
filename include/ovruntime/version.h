#pragma once
#include "ovruntime/export.h"
#include "ovruntime/version_info.h"

// The library's own version and build, as linked at run time (the macros of version_info.h
// give the version a caller was compiled against).
OVRT_API const char* OvLibraryVersion();
OVRT_API const char* OvLibraryBuild();
