/*
 * Decides whether the user behind a client's loopback socket may identify: a replaceable lookup
 * names the socket's owner and the policy gives the answer. Check returns a Verdict, whose user
 * and socket the caller hands back later to StillOpen and SameSocket, which repeat the lookup and
 * compare. Check and NoteBoundReached also change the sets and the flag of what has been logged,
 * without a lock, so they belong on one thread.
 */
#include "ipc/peer_gate.h"

#include <utility>

#include "ovruntime/logger.h"

namespace ov::ipc {

namespace {

constexpr std::size_t kMostLogged = 4096;
const char* const kFunction = "CIPCServer::ProcessIncomingMessage";

std::uint64_t EndpointKey(const boost::asio::ip::udp::endpoint& e) {
    return (static_cast<std::uint64_t>(e.address().to_v4().to_uint()) << 16) | e.port();
}

}  // namespace

platform::UdpAddress ToUdpAddress(const boost::asio::ip::udp::endpoint& e) {
    // to_v4 throws on an IPv6 address, so such an endpoint is passed on as address 0.
    return {e.address().is_v4() ? e.address().to_v4().to_uint() : 0, e.port()};
}

PeerGate::PeerGate(PeerPolicy p, std::size_t bound, Lookup l)
    : m_policy(std::move(p)), m_perUser(bound), m_lookup(std::move(l)) {}

PeerGate::Verdict PeerGate::Check(const udp::endpoint& peer, const udp::endpoint& self) {
    Verdict verdict;
    platform::SocketOwner owner;
    const std::error_code ec =
        m_lookup(ToUdpAddress(peer), ToUdpAddress(self), m_policy.NeedsGroups(), owner);
    if (ec == platform::errc::cannot_tell) {
        if (!m_toldCannotTell) {
            m_toldCannotTell = true;
            OV_LOG(LOG_LEVEL_WARNING, kFunction,
                   "The system does not tell who owns a loopback socket; clients are let in "
                   "without a check of their user");
        }
        verdict.allowed = true;
        return verdict;
    }
    const std::string where =
        peer.address().to_string() + ":" + std::to_string(static_cast<unsigned>(peer.port()));
    if (ec) {
        // No socket there any more (it asked and closed), or the lookup failed: no one to let in.
        if (m_refusalsLogged.size() >= kMostLogged) m_refusalsLogged.clear();
        // insert tells whether the endpoint is new, so a client that retries from one port is
        // logged once until the set is cleared.
        if (m_refusalsLogged.insert(EndpointKey(peer)).second)
            OV_LOG(LOG_LEVEL_WARNING, kFunction,
                   "Refused the identification from %s: its owner cannot be found (%s)",
                   where.c_str(), ec.message().c_str());
        return verdict;
    }
    verdict.user = owner.user;
    verdict.name = owner.name;
    verdict.socket = owner.socket;
    verdict.allowed = m_policy.Allows(owner);
    if (!verdict.allowed) {
        if (m_refusalsLogged.size() >= kMostLogged) m_refusalsLogged.clear();
        if (m_refusalsLogged.insert(EndpointKey(peer)).second)
            OV_LOG(LOG_LEVEL_WARNING, kFunction,
                   "Refused the identification from %s: user %s (%s) is not an allowed peer",
                   where.c_str(), owner.name.c_str(), owner.user.c_str());
    }
    return verdict;
}

bool PeerGate::StillOpen(const udp::endpoint& peer, const udp::endpoint& self,
                         const std::string& user, std::uint64_t socket) {
    platform::SocketOwner owner;
    const std::error_code ec = m_lookup(ToUdpAddress(peer), ToUdpAddress(self), false, owner);
    if (ec == platform::errc::no_socket) return false;
    if (ec) return true;  // cannot tell: keep it
    // The socket is compared too, since the same user may have closed the first one and bound
    // another on that port.
    return owner.user == user && owner.socket == socket;
}

bool PeerGate::SameSocket(const udp::endpoint& peer, const udp::endpoint& self,
                          const std::string& user, std::uint64_t socket) {
    platform::SocketOwner owner;
    const std::error_code ec = m_lookup(ToUdpAddress(peer), ToUdpAddress(self), false, owner);
    // Stricter than StillOpen: a failed lookup keeps a peer in the table there, but is a no here.
    if (ec == platform::errc::cannot_tell) return true;
    return !ec && owner.user == user && owner.socket == socket;
}

void PeerGate::NoteBoundReached(const Verdict& who) {
    if (m_boundsLogged.size() >= kMostLogged) m_boundsLogged.clear();
    if (m_boundsLogged.insert(who.user).second)
        OV_LOG(LOG_LEVEL_WARNING, kFunction,
               "User %s (%s) holds %zu peers, as many as one user may; further identifications "
               "of this user are refused until some leave",
               who.name.c_str(), who.user.c_str(), m_perUser);
}

}  // namespace ov::ipc
