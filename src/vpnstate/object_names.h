#pragma once
#include <memory>
#include <string>
#include <system_error>

#include "ovruntime/logger.h"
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

// Opens the object `fixed` names under the namespace with `open(name, trust, refusal)`, the
// product's trust given; `name` receives the system name. A refusal of an existing object is
// logged for `function` as "Refusing the existing <what> <name>: <why>". Returns no error or
// the first one met.
template <typename Open>
std::error_code OpenNamedWith(const char* fixed, const char* function, const char* what,
                              std::string& name, Open&& open) {
    std::error_code error = NamespacedObjectName(fixed, name);
    std::string refusal;
    if (!error) error = open(static_cast<const std::string&>(name), ProductTrust(), refusal);
    if (!refusal.empty())
        OV_LOG(LOG_LEVEL_ERROR, function, "Refusing the existing %s %s: %s", what, name.c_str(),
               refusal.c_str());
    return error;
}

// The same for a named lock or event, opened by its own Open.
template <typename Object>
std::error_code OpenNamedObject(const char* fixed, const char* function, const char* what,
                                std::string& name, std::unique_ptr<Object>& out) {
    return OpenNamedWith(
        fixed, function, what, name,
        [&out](const std::string& systemName, const platform::ObjectTrust& trust,
               std::string& refusal) { return Object::Open(systemName, trust, out, refusal); });
}

}  // namespace ov::vpnstate
