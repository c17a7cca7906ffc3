/*
 * Settles where the runtime service listens: one function reads a port from the settings, the
 * other looks for a socket that a service manager has already bound. Neither reports an error to
 * its caller; each has a fallback value, 0 or -1.
 */
#include "runtime/service_port.h"

#include <charconv>
#include <string>

#include "foundation/settings.h"
#include "ovruntime/ipc.h"
#include "ovruntime/logger.h"
#include "platform/ipc/activated_socket.h"

namespace OVRuntime {

unsigned short RuntimeServicePort() {
    const std::string text = ov::foundation::Setting(ov::foundation::SettingId::ServicePort);
    if (text.empty()) return 0;
    unsigned int value = 0;
    // The whole text must be digits: "8080 " stops before the space and "-1" doesn't parse, so
    // both are refused. "70000" parses but is over the limit.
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

std::intptr_t OVRuntime::PassedServiceSocket(unsigned short port) {
    // The marker 65535 is turned into the real port first, as a socket is matched by the port it
    // is bound to.
    const unsigned short wanted =
        port == 65535 ? IpcIdentityPort(IPC_IDENTITY_RUNTIME_SERVICE) : port;
    std::intptr_t socket = -1;
    std::uint16_t bound = 0;
    unsigned int passed = 0;
    const std::error_code ec = ov::platform::TakeActivatedUdpSocket(wanted, socket, bound, passed);
    if (!ec) {
        OV_LOG(LOG_LEVEL_INFO, "OVRuntime::CRuntimeService::CRuntimeService",
               "Serving on the socket the service manager holds for 127.0.0.1:%u", bound);
        return socket;
    }
    // No sockets passed is an ordinary start and stays silent.
    if (passed != 0)
        OV_LOG(LOG_LEVEL_WARNING, "OVRuntime::CRuntimeService::CRuntimeService",
               "The service manager passed %u sockets, none of them a UDP socket on 127.0.0.1:%u; "
               "the port is bound here",
               passed, wanted);
    return -1;
}
