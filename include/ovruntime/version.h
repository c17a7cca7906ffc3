#pragma once
#include "ovruntime/export.h"
#include "ovruntime/over_c/mode.h"
#include "ovruntime/version_info.h"

// The library's own version and build, as linked at run time (the macros of version_info.h
// give the version a caller was compiled against).
#if OVRT_OVER_C
#include "ovruntime/over_c/version.h"
#else
OVRT_API const char* OvLibraryVersion();
OVRT_API const char* OvLibraryBuild();
#endif
