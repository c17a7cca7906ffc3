#pragma once
#include <string>

namespace ov::platform {

// File name of the running executable (the last component of its path), empty when the
// system does not tell. Windows: from GetModuleFileNameW ("velkor.exe"); Linux: from
// /proc/self/exe (names there carry no extension).
std::wstring CurrentExecutableName();

// The calling thread's system-wide identifier (GetCurrentThreadId, gettid).
unsigned long CurrentThreadId();

}  // namespace ov::platform
