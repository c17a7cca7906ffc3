#pragma once
// Who answers a client's identification: before a client takes the answer, the owner of the
// server's socket must be the administrator, a service (Windows: a process in session 0, which
// only services run in), the client's own user, or the user OVRUNTIME_SERVICE_USER names. So
// another user who binds the service's port while the service is down is never trusted.
#include <boost/asio/ip/udp.hpp>

namespace ov::ipc {

// Whether the socket bound to `server` (seen from the client's socket `self`) may answer as
// the server. A refusal is logged, naming the user; that the system cannot tell is logged once
// per process, and trusts the server.
bool TrustServerOwner(const boost::asio::ip::udp::endpoint& server,
                      const boost::asio::ip::udp::endpoint& self);

}  // namespace ov::ipc
