#pragma once
/// @file
/// The library's version and build.
#include "ovruntime/export.h"
#include "ovruntime/over_c/mode.h"
#include "ovruntime/version_info.h"

// The library's own version and build, as linked at run time (the macros of version_info.h
// give the version a caller was compiled against).
#if OVRT_OVER_C
#include "ovruntime/over_c/version.h"
#else
/// The library's version, "major.minor.patch".
OVRT_API const char* OvLibraryVersion();
/// How the library was built (build type and compiler).
OVRT_API const char* OvLibraryBuild();
#endif
