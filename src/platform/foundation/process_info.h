#pragma once
#include <string>

namespace ov::platform {

// Full path of the running executable; empty when the system does not tell.
std::string CurrentExecutablePath();

// The calling thread's system-wide identifier.
unsigned long CurrentThreadId();

}  // namespace ov::platform
