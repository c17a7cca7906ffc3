#pragma once
// What a server asks about a client at identification, never per datagram: who owns the
// socket that identifies, whether the policy lets that user in, and later whether that socket
// still exists (a peer whose socket is gone can be evicted first when room runs short) or is
// still the one that sends (before a request that changes what the server keeps).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <unordered_set>

#include <boost/asio/ip/udp.hpp>

#include "ipc/peer_policy.h"
#include "platform/ipc/socket_owner.h"

namespace ov::ipc {

class PeerGate {
public:
    using udp = boost::asio::ip::udp;
    using Lookup = std::function<std::error_code(const platform::UdpAddress& local,
                                                 const platform::UdpAddress& remote,
                                                 bool withGroups, platform::SocketOwner& owner)>;

    // `perUser`: the most peers one user may hold on the server.
    PeerGate(PeerPolicy policy, std::size_t perUser, Lookup lookup = platform::UdpSocketOwner);

    struct Verdict {
        bool allowed = false;
        std::string user;  // empty when the system cannot tell (then no per-user bound)
        std::string name;  // for log lines
        std::uint64_t socket = 0;
    };
    // The owner of `peer`'s socket, as seen from the server's socket `self`, and the policy's
    // answer. A refusal is logged once per peer endpoint, naming the user; that the system
    // cannot tell is logged once, and lets the peer in.
    Verdict Check(const udp::endpoint& peer, const udp::endpoint& self);

    // Whether the socket `socket` of `user` that identified from `peer` is still bound there.
    // Only a lookup that finds no socket, or another socket, says no.
    bool StillOpen(const udp::endpoint& peer, const udp::endpoint& self, const std::string& user,
                   std::uint64_t socket);

    // Whether the socket on `peer`'s address is still the one of `user` that identified
    // (`socket`), before the server acts on what it sent: yes where the system cannot tell,
    // no when the lookup fails otherwise or finds another owner or socket.
    bool SameSocket(const udp::endpoint& peer, const udp::endpoint& self, const std::string& user,
                    std::uint64_t socket);

    std::size_t PerUserBound() const { return m_perUser; }
    // Logs, once per user, that `name` holds as many peers as it may.
    void NoteBoundReached(const Verdict& who);

private:
    PeerPolicy m_policy;
    std::size_t m_perUser;
    Lookup m_lookup;
    // Receiver thread only. Bounded: cleared when it grows large, so that a flood of fresh
    // endpoints costs memory only up to the bound.
    std::unordered_set<std::uint64_t> m_refusalsLogged;
    std::unordered_set<std::string> m_boundsLogged;
    bool m_toldCannotTell = false;
};

platform::UdpAddress ToUdpAddress(const boost::asio::ip::udp::endpoint& e);

}  // namespace ov::ipc
