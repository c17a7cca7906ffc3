#pragma once
// The serving side: accepts identified clients, gives each a peer identifier, exchanges
// messages with them and removes those that fall silent.
#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/steady_timer.hpp>

#include "ipc/common_impl.h"
#include "ipc/peer_gate.h"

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
};

}  // namespace ov::ipc

class CIPCServer::Core final : public ov::ipc::CIPCCommonImpl {
public:
    // The most peers on trial at once. Beyond it the oldest trial ends, so that a flood of
    // identification requests from many sockets never refuses a newcomer, whose
    // acknowledgement comes back within a round trip. A trial never ends by time alone: a
    // client may take as long as it likes to acknowledge (its connection callback runs first),
    // and with keepalive 0 a silent peer stays until reset or Stop.
    static constexpr std::size_t kMaxOnTrial = 1024;

    Core(IPC_IDENTITY identity, IIPCCallback* callback, OV_STATUSCODE& status, unsigned short port);
    ~Core() override;

    OV_STATUSCODE Start(const std::list<std::pair<IPC_IDENTITY, bool>>& allowedPeers,
                        unsigned int keepalive);
    OV_STATUSCODE SendRequest(const IPC_MESSAGE& request, unsigned short peerId);
    OV_STATUSCODE SendResponse(const IPC_MESSAGE& response, unsigned short peerId);
    OV_STATUSCODE SendNotification(const IPC_MESSAGE& notification, unsigned char& sentCount);
    OV_STATUSCODE Stop();
    OV_STATUSCODE GetConnectedPeers(std::list<std::pair<IPC_IDENTITY, unsigned short>>& peers);
    OV_STATUSCODE DisconnectPeer(unsigned short peerId);

    // Checks every later identification against `gate` (who owns the client's socket, and how
    // many peers that user holds). Call before Start; without a gate anyone identifies.
    void SetPeerGate(std::shared_ptr<ov::ipc::PeerGate> gate);
    // When the table holds this many peers, peers whose sockets are gone are evicted before
    // anyone is refused.
    static constexpr std::size_t kTablePressure = 65535 - 1024;

    // Handles one received datagram as the receiver thread does (the fuzzer calls it directly).
    void ProcessIncomingMessage(const char* data, std::size_t length,
                                const udp::endpoint& sender) override;

private:
    OV_STATUSCODE sendToPeer(const IPC_MESSAGE& message, unsigned short peerId,
                             ov::ipc::IPC_TRANSPORT_MSG_TYPE type);
    void sendReset(const udp::endpoint& target);
    using Clock = std::chrono::steady_clock;
    using PeerTable = std::unordered_map<std::uint16_t, ov::ipc::IPC_PEER_INFO>;
    using Gone = std::vector<std::pair<IPC_IDENTITY, std::uint16_t>>;

    void identify(const ov::ipc::DatagramView& received, const char* data, std::size_t length,
                  const udp::endpoint& sender);
    // With tableMutex held: removes a peer and its index entries.
    PeerTable::iterator erasePeerLocked(PeerTable::iterator it);
    void clearPeersLocked();
    // With tableMutex held: removes the peers (of `user`, or all when `user` is null) whose
    // sockets no longer exist, adding them to `gone`.
    void evictClosedLocked(const std::string* user, Gone& gone);
    // With tableMutex held: ends the oldest trials until at most `keep` peers are on trial;
    // the removed peers are added to `gone`.
    void endTrialsLocked(std::size_t keep, Gone& gone);
    void armKeepalive(unsigned int generation);
    void keepaliveCheck(const boost::system::error_code& error, unsigned int generation);

    IIPCCallback* m_callback = nullptr;
    std::mutex m_tableMutex;  // peerTable, allowedPeerTable, keepaliveSeconds, timerGeneration
    PeerTable m_peerTable;
    std::unordered_map<int, bool> m_allowedPeerTable;
    // The peer of each source endpoint (address and port): one socket is one client.
    std::unordered_map<std::uint64_t, std::uint16_t> m_peerByEndpoint;
    // Peers on trial, oldest first; entries of peers that have since been confirmed or removed
    // are skipped.
    struct Trial {
        std::uint16_t peerId;
        std::uint64_t serial;
    };
    std::deque<Trial> m_trials;
    std::size_t m_onTrial = 0;                  // peers in peerTable not yet confirmed
    std::shared_ptr<ov::ipc::PeerGate> m_gate;  // set before Start
    std::unordered_map<std::string, std::size_t> m_peersOfUser;  // with a gate: peers per user
    Clock::time_point m_lastSweep{};  // the last eviction of closed sockets under table pressure
    std::uint64_t m_nextSerial = 1;
    boost::asio::steady_timer m_keepaliveTimer;  // touched on the receiver thread only
    unsigned int m_timerGeneration = 0;          // a wait of an older generation was cancelled
};
