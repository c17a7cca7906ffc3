/*
 * Derives object names and the list of trusted users from the settings, reading them afresh on
 * each call, so a changed setting affects only objects opened afterwards.
 */
#include "vpnstate/object_names.h"

#include "foundation/settings.h"
#include "platform/vpnstate/shared_region.h"

namespace ov::vpnstate {

std::error_code NamespacedObjectName(const char* fixed, std::string& name) {
    return platform::SharedObjectName(foundation::Setting(foundation::SettingId::Namespace), fixed,
                                      name);
}

platform::ObjectTrust ProductTrust() {
    platform::ObjectTrust trust;
    const std::string list = foundation::Setting(foundation::SettingId::ProductUsers);
    std::size_t start = 0;
    // Using <= lets a final empty entry pass through the loop, where it is dropped like any blank
    // one: " a ,,b" yields "a" and "b", and an empty list yields no users.
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string user = list.substr(start, end - start);
        const std::size_t first = user.find_first_not_of(" \t");
        const std::size_t last = user.find_last_not_of(" \t");
        if (first != std::string::npos)
            trust.productUsers.push_back(user.substr(first, last - first + 1));
        start = end + 1;
    }
    return trust;
}

}  // namespace ov::vpnstate
