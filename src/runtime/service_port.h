#pragma once
// The runtime service's port as the OVRUNTIME_SERVICE_PORT setting gives it, and the socket a
// service manager may have bound on it for the service.
#include <cstdint>

namespace OVRuntime {

// The port of the setting, or 0 when it is empty (a warning is logged for a value that is
// not a port from 1 to 65534), meaning the identity's own port.
unsigned short RuntimeServicePort();

// The UDP socket on 127.0.0.1:`port` (65535: the runtime service's identity port; 0: any) that
// a service manager passed to this process (LISTEN_FDS), or -1 when none was (logged when
// sockets were passed but none of them fits).
std::intptr_t PassedServiceSocket(unsigned short port);

}  // namespace OVRuntime
