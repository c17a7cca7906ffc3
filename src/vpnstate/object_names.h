#pragma once
#include <string>
#include <system_error>

#include "platform/vpnstate/shared_region.h"

namespace ov::vpnstate {

// Fixed names of the three objects the product's processes meet under.
inline constexpr char kRegionName[] = "HalvexOvTempMemory";
inline constexpr char kLockName[] = "HalvexOvMemoryLock";
inline constexpr char kEventName[] = "HalvexOvNamedEvent";

// The system name of `fixed` under the namespace setting (read now); no error or the system's.
std::error_code NamespacedObjectName(const char* fixed, std::string& name);

// The users whose existing objects are trusted, from the product users setting (read now).
platform::ObjectTrust ProductTrust();

}  // namespace ov::vpnstate
