#pragma once
// Who answers a client's identification: before a client takes the answer, the owner of the
// server's socket must be the administrator, a service (Windows: a process in session 0, which
// only services run in), the client's own user, or the user OVRUNTIME_SERVICE_USER names. So
// another user who binds the service's port while the service is down is never trusted. On a
// link without keys the same socket must still be there when an answer is handed on.
#include <boost/asio/ip/udp.hpp>

#include "ipc/peer_gate.h"
#include "platform/ipc/socket_owner.h"

namespace ov::ipc {

// Whether the socket bound to `server` (seen from the client's socket `self`) may answer as
// the server. `seen` receives its owner and `known` whether the system told it. A refusal is
// logged, naming the user; that the system cannot tell is logged once per process, and trusts
// the server.
bool TrustServerOwner(const boost::asio::ip::udp::endpoint& server,
                      const boost::asio::ip::udp::endpoint& self, platform::SocketOwner& seen,
                      bool& known);

// Whether the socket bound to `server` is still the one `seen` at identification (its user and
// socket): yes where the system cannot tell; no, logged, when another socket holds the port
// now or the lookup fails.
bool SameServerSocket(const boost::asio::ip::udp::endpoint& server,
                      const boost::asio::ip::udp::endpoint& self,
                      const platform::SocketOwner& seen);

// Test hook: the owner lookup both checks use (an empty one: the system's). Wine tells no
// owners, so the Windows tests hand the checks owners of their own.
void SetServerOwnerLookupForTesting(PeerGate::Lookup lookup);

}  // namespace ov::ipc
