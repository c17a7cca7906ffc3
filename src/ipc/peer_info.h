#pragma once
// What a server holds of one client it has accepted.
#include <chrono>
#include <cstdint>
#include <string>

#include <boost/asio/ip/udp.hpp>

#include "ovruntime/ipc.h"

namespace ov::ipc {

struct IPC_PEER_INFO {
    std::uint16_t peerId = 0;
    IPC_IDENTITY identity{};
    IPC_CONN_STATE state = IPC_DISCONNECTED;
    std::uint32_t notifyMask = 0;
    std::string ipAddress{"127.0.0.1"};
    std::uint16_t port = 0;
    boost::asio::ip::udp::endpoint endpoint;
    // Monotonic, so that a change of the wall clock never removes live peers.
    std::chrono::steady_clock::time_point lastSeen{};
    bool isAlive = false;
    // The client has shown that it holds its identifier (it acknowledged the answer or sent
    // anything else with it); until then the peer is on trial, and the first to go when too
    // many are.
    bool confirmed = false;
    std::uint64_t serial = 0;  // tells this acceptance from a later one under the same identifier
    // With a peer gate: the user that owns the client's socket (empty when the system cannot
    // tell) and the socket itself, so that a peer whose socket is gone can be found.
    std::string user;
    std::uint64_t socket = 0;
    // The keys agreed at identification with a client of this library (both 0 for a client that
    // offered none): its datagrams carry clientKey in the header's reserved field, and ours to
    // it serverKey. A datagram that names the peer without its key is another socket's.
    std::uint16_t clientKey = 0;
    std::uint16_t serverKey = 0;
};

}  // namespace ov::ipc
