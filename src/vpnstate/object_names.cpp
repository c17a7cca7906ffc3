#include "vpnstate/object_names.h"

#include "foundation/settings.h"
#include "platform/vpnstate/shared_region.h"

namespace ov::vpnstate {

int NamespacedObjectName(const char* fixed, std::string& name) {
    return platform::SharedObjectName(Setting(SettingId::Namespace), fixed, name);
}

}  // namespace ov::vpnstate
