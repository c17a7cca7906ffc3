#pragma once
// The runtime service's port as the OVRUNTIME_SERVICE_PORT setting gives it.

namespace OVRuntime {

// The port of the setting, or 0 when it is empty (a warning is logged for a value that is
// not a port from 1 to 65534), meaning the identity's own port.
unsigned short RuntimeServicePort();

}  // namespace OVRuntime
