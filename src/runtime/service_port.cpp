/*
 * Reads the runtime service's port from its setting and returns 0 for text that is empty or names
 * no usable port.
 */
#include "runtime/service_port.h"

#include <charconv>
#include <string>

#include "foundation/settings.h"
#include "ovruntime/logger.h"

namespace OVRuntime {

unsigned short RuntimeServicePort() {
    const std::string text = ov::foundation::Setting(ov::foundation::SettingId::ServicePort);
    // An empty setting is a normal case; without this return the parse would fail and log a
    // warning for it.
    if (text.empty()) return 0;
    unsigned int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // 65535 is the framework's "identity port" marker and 0 "any port": neither names a service.
    if (ec != std::errc{} || end != text.data() + text.size() || value == 0 || value > 65534) {
        OV_LOG(LOG_LEVEL_WARNING, "OVRuntime::RuntimeServicePort",
               "OVRUNTIME_SERVICE_PORT is not a port from 1 to 65534; using the identity's port");
        return 0;
    }
    return static_cast<unsigned short>(value);
}

}  // namespace OVRuntime
