#pragma once
// Sockets that a service manager opened for this process and passed to it (the LISTEN_FDS
// protocol: LISTEN_PID names this process, LISTEN_FDS how many descriptors follow from 3 on).
// A service that takes its port this way never leaves it free while it restarts. The variables
// are left as they are; a descriptor is handed out once, and is closed on exec from then on.
//
// Linux: the descriptors are checked with getsockopt and getsockname. Windows has no such
// protocol: nothing is ever passed.
#include <cstdint>
#include <system_error>

namespace ov::platform {

// The passed IPv4 UDP socket bound to 127.0.0.1:`port` (any port when `port` is 0), as a
// descriptor the caller now owns, with its bound port. errc::not_found when no socket was
// passed to this process; errc::wrong_type when sockets were passed but none of them is such a
// socket (or each was taken already); `passed` then tells how many were passed.
std::error_code TakeActivatedUdpSocket(std::uint16_t port, std::intptr_t& socket,
                                       std::uint16_t& boundPort, unsigned int& passed);

}  // namespace ov::platform
